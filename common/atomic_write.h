// Replacing a file's content so that a failure never leaves a half-written file in its place.
// Used by every program of the project (it needs nothing but the C library).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace glimmora {

// What a symbolic link at the path written means.
enum class LinkHandling {
  follow,   // the link names the file to write: it keeps pointing at the new content
  replace,  // the link itself is replaced by the new file; what it pointed at stays untouched
};

// Writes `bytes` to `path`: into a temporary file beside the file that `path` names, then renamed
// over it. Symbolic links are followed unless `links` says otherwise. The new file gets `mode`
// when given, else the old file's permission bits, else those of a plainly created file. An
// existing file the caller may not write is refused, as a plain write would be. When the folder
// does not allow a new file but the existing file is writable, the file is written in place
// instead (see the comment in the source for what that gives up). Only a regular file (or a
// link to one) is ever replaced: a folder, a device, a named pipe or a socket at the path is
// refused and left as it is. Throws std::system_error naming the path; on failure the earlier file
// is untouched (in place: it may be cut short only by a failure in the middle of the write) and no
// temporary file is left behind.
void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           std::optional<std::filesystem::perms> mode = std::nullopt,
                           LinkHandling links = LinkHandling::follow);

inline void write_file_atomically(const std::filesystem::path& path, std::string_view text,
                                  std::optional<std::filesystem::perms> mode = std::nullopt,
                                  LinkHandling links = LinkHandling::follow) {
  write_file_atomically(path,
                        std::span<const std::uint8_t>(
                            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                        mode, links);
}

// The name of the temporary file for a target called `name`: hidden, ending in `suffix`, and no
// longer than `name_max` bytes (the target's name is shortened as needed).
[[nodiscard]] std::string temp_name_for(const std::string& name, const std::string& suffix,
                                        std::size_t name_max);

}  // namespace glimmora
