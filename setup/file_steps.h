// The one-file steps of the installation: reading, writing, renaming and removing a single file,
// each throwing InstallError with the path and the reason. Symbolic links are never followed
// out of the installation.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace glimmora::setup {

namespace fs = std::filesystem;

// Writes `content` to `path` with `mode` through the project's atomic writer: a failure never
// leaves a half-written file in place of a good one. The installation owns the files it writes: a
// symbolic link found at one of them is replaced rather than followed out of the installation.
void write_file(const fs::path& path, std::string_view content, fs::perms mode);

// Creates `path`, which must not exist, with `content` and `mode`.
void write_new_file(const fs::path& path, std::string_view content, mode_t mode);

[[nodiscard]] std::string read_file(const fs::path& path);

// The text of `path` when it is a regular file (not a link), else nothing.
[[nodiscard]] std::optional<std::string> own_file_text(const fs::path& path);

// Creates `folder` with its missing parents.
void create_folder(const fs::path& folder);

// Removes the file or symbolic link `path`; nothing when it does not exist.
void remove_file(const fs::path& path);

// Whether `path` exists, a symbolic link counting as itself.
[[nodiscard]] bool exists_here(const fs::path& path);

// Whether `path` is a folder, a symbolic link not followed.
[[nodiscard]] bool is_folder_here(const fs::path& path);

// Renames `from` to `to`; returns the error, or 0.
int rename_entry(const fs::path& from, const fs::path& to);

void rename_or_fail(const fs::path& from, const fs::path& to);

}  // namespace glimmora::setup
