#include "setup/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/unique_fd.h"
#include "setup/install_error.h"

namespace glimmora::setup {

namespace {

// What statx tells of `name` in the folder `dir_fd` (an empty name: of `dir_fd` itself).
struct Inspected {
  Mount mount;
  bool locked = false;  // immutable or append-only: it may not be removed, nor its entries
};

Inspected inspect_at(int dir_fd, const char* name, int flags, const fs::path& shown) {
  struct statx stx {};
  const int empty = *name == '\0' ? AT_EMPTY_PATH : 0;
  if (::statx(dir_fd, name, flags | empty, STATX_TYPE | STATX_MNT_ID, &stx) != 0)
    fail("Could not inspect", shown, errno);
  Inspected inspected;
  inspected.mount.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  inspected.mount.has_id = (stx.stx_mask & STATX_MNT_ID) != 0;
  inspected.mount.id = inspected.mount.has_id ? stx.stx_mnt_id : 0;
  constexpr std::uint64_t kLocked = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  inspected.locked = (stx.stx_attributes & stx.stx_attributes_mask & kLocked) != 0;
  return inspected;
}

Mount mount_at(int dir_fd, const char* name, int flags, const fs::path& shown) {
  return inspect_at(dir_fd, name, flags, shown).mount;
}

// The names in the open folder `fd`, without "." and "..". `fd` stays open.
std::vector<std::string> names_in(int fd, const fs::path& shown) {
  UniqueFd own_fd(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!own_fd.valid())
    fail("Could not read the folder", shown, errno);
  DIR* dir = ::fdopendir(own_fd.get());
  if (dir == nullptr)
    fail("Could not read the folder", shown, errno);
  (void)own_fd.release();  // the folder stream closes it now
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0)
    fail("Could not read the folder", shown, errno);
  return names;
}

// Opens the folder `name` in `parent_fd` without following a symbolic link; -1 with errno set
// when it cannot.
int open_folder_at(int parent_fd, const std::string& name) {
  return ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string other_mount_text(const fs::path& path) {
  return path.string() + " is a folder on which another file system is mounted";
}

// Throws InstallError for the first obstacle to removing `name` in `parent_fd` (shown as
// `shown`) and everything below it: a file or folder on which something else is mounted, one
// that is immutable or append-only, a folder whose entries may not be removed.
void check_removable(int parent_fd, const std::string& name, const fs::path& shown,
                     const Mount& mount) {
  struct stat st {};
  if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT)
      return;
    fail("Could not inspect", shown, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    const Inspected file = inspect_at(parent_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, shown);
    if (!file.mount.same_as(mount))
      throw InstallError(shown.string() + " is a file on which another file is mounted");
    if (file.locked)
      throw InstallError("Could not remove " + shown.string() + ": it is immutable or append-only");
    return;
  }
  const UniqueFd folder(open_folder_at(parent_fd, name));
  if (folder.get() < 0)
    fail("Could not open the folder", shown, errno);
  const Inspected inspected = inspect_at(folder.get(), "", 0, shown);
  if (!inspected.mount.same_as(mount))
    throw InstallError(other_mount_text(shown));
  if (inspected.locked)
    throw InstallError("Could not remove " + shown.string() + ": it is immutable or append-only");
  const std::vector<std::string> names = names_in(folder.get(), shown);
  if (!names.empty() && ::faccessat(parent_fd, name.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    fail("Could not remove the files in", shown, errno);
  for (const std::string& child : names)
    check_removable(folder.get(), child, shown / child, mount);
}

// Removes `name` in `parent_fd` and everything in it; in that folder itself the entry `last`
// goes after all the others.
void remove_at(int parent_fd, const std::string& name, const fs::path& shown, const Mount& mount,
               const std::string& last = {}) {
  struct stat st {};
  if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT)
      return;
    fail("Could not inspect", shown, errno);
  }
  if (S_ISDIR(st.st_mode)) {
    // The folder is checked through the descriptor that is then used, so that nothing swapped in
    // between the check and the removal is entered.
    const UniqueFd folder(open_folder_at(parent_fd, name));
    if (folder.get() < 0)
      fail("Could not open the folder", shown, errno);
    if (!mount_at(folder.get(), "", 0, shown).same_as(mount))
      throw InstallError("Could not remove " + other_mount_text(shown) + ".");
    for (const std::string& child : names_in(folder.get(), shown)) {
      if (child != last)
        remove_at(folder.get(), child, shown / child, mount);
    }
    if (!last.empty())
      remove_at(folder.get(), last, shown / last, mount);
  }
  if (::unlinkat(parent_fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
      errno != ENOENT) {
    fail("Could not remove", shown, errno);
  }
}

// Opens the folder that holds `path`, following links on the way to it.
int open_parent(const fs::path& path) {
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    fail("Could not open the folder", parent, errno);
  return fd;
}

void copy_file(const fs::path& from, const fs::path& to, mode_t mode) {
  const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0)
    fail("Could not read", from, errno);
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0)
    fail("Could not write", to, errno);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      fail("Could not read", from, errno);
    if (got == 0)
      break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0)
        fail("Could not write", to, errno);
      done += put;
    }
  }
  if (::fchmod(out.get(), mode) != 0)
    fail("Could not set the permissions of", to, errno);
  if (const int err = out.close(); err != 0)
    fail("Could not write", to, err);
}

}  // namespace

Mount mount_of(const fs::path& path) {
  return mount_at(AT_FDCWD, path.c_str(), 0, path);
}

void copy_tree_into(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  fs::directory_iterator entries(source, ec);
  if (ec)
    fail("Could not read the folder", source, ec.value());
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    const fs::path from = entries->path();
    const fs::path to = destination / from.filename();
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0)
      fail("Could not read", from, errno);
    const mode_t mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
      if (::mkdir(to.c_str(), 0700) != 0)
        fail("Could not create the folder", to, errno);
      copy_tree_into(from, to);
      if (::chmod(to.c_str(), mode) != 0)
        fail("Could not set the permissions of", to, errno);
    } else if (S_ISREG(st.st_mode)) {
      copy_file(from, to, mode);
    } else {
      throw InstallError("Could not copy " + from.string() + ": it is neither a file nor a folder");
    }
  }
  if (ec)
    fail("Could not read the folder", source, ec.value());
}

std::optional<std::string> removal_obstacle(const fs::path& path, const Mount& mount) {
  try {
    const UniqueFd parent(open_parent(path));
    struct stat st {};
    if (::fstatat(parent.get(), path.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT) {
      return std::nullopt;
    }
    if (::faccessat(parent.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
      fail("Could not remove", path, errno);
    check_removable(parent.get(), path.filename(), path, mount);
  } catch (const InstallError& obstacle) {
    return obstacle.what();
  }
  return std::nullopt;
}

void remove_tree(const fs::path& path, const Mount& mount, const std::string& last) {
  const UniqueFd parent(open_parent(path));
  remove_at(parent.get(), path.filename(), path, mount, last);
}

}  // namespace glimmora::setup
