// Copying and removing folder trees for the installation. A removal never follows a symbolic link
// (a link is removed itself) and never enters a folder on which another file system is mounted.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace glimmora::setup {

namespace fs = std::filesystem;

// The mount a file lies on: its device and, where the kernel tells it, the mount's id. A bind
// mount of a folder of the same file system has the same device but another mount id.
struct Mount {
  dev_t device = 0;
  std::uint64_t id = 0;
  bool has_id = false;

  [[nodiscard]] bool same_as(const Mount& other) const {
    return device == other.device && (!has_id || !other.has_id || id == other.id);
  }
};

// The mount of `path`, symbolic links followed. Throws InstallError.
[[nodiscard]] Mount mount_of(const fs::path& path);

// Copies what the folder `source` holds into the existing folder `destination`: folders, and
// files with their permission bits; symbolic links in the source are followed. Throws
// InstallError naming the file that failed and why.
void copy_tree_into(const fs::path& source, const fs::path& destination);

// What would stop `path` and everything in it from being removed: a file or folder below it on
// which something else is mounted (`path` itself included), one that is immutable or
// append-only, or a folder whose entries may not be removed. None when nothing would, or when
// `path` does not exist.
[[nodiscard]] std::optional<std::string> removal_obstacle(const fs::path& path, const Mount& mount);

// Removes `path`: a file or a symbolic link itself, a folder with everything in it. It does not
// enter a folder of another mount than `mount`: it throws InstallError there, as for any other
// failure. Nothing happens when `path` does not exist. When `path` is a folder, its entry named
// `last` is removed after all the others, just before the folder itself.
void remove_tree(const fs::path& path, const Mount& mount, const std::string& last = {});

}  // namespace glimmora::setup
