#include "common/atomic_write.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "common/unique_fd.h"

namespace glimmora {

namespace {

namespace fs = std::filesystem;

std::system_error write_error(int err, const fs::path& path) {
  return std::system_error(err, std::generic_category(), "Cannot write " + path.string());
}

// A write refused because the path names something that is not a file: replacing a device, a
// named pipe or a socket with a file would break whatever uses it.
class NotAFileError final : public std::system_error {
 public:
  NotAFileError(const fs::path& path, const char* kind)
      : std::system_error(std::make_error_code(std::errc::file_exists)),
        text_("Cannot write " + path.string() + ": it is " + kind + ", not a regular file") {}
  [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// Refuses every existing target but a regular file (and, where links are replaced, a link).
void require_replaceable(const struct stat& st, const fs::path& path) {
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    throw write_error(EISDIR, path);
  }
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    throw NotAFileError(path, "a device");
  }
  if (S_ISFIFO(st.st_mode)) {
    throw NotAFileError(path, "a named pipe");
  }
  if (S_ISSOCK(st.st_mode)) {
    throw NotAFileError(path, "a socket");
  }
  throw NotAFileError(path, "something else");
}

fs::path folder_of(const fs::path& path) {
  return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// The file that writing to `path` must change: `path` itself, or, when it is a symbolic link, the
// file at the end of its chain of links (which need not exist yet, as for a plain write).
fs::path resolve_links(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return current;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
    if (n < 0) {
      throw write_error(errno, path);
    }
    const fs::path next(std::string(target, static_cast<std::size_t>(n)));
    current = next.is_absolute() ? next : folder_of(current) / next;
  }
  throw write_error(ELOOP, path);
}

void write_all(int fd, std::span<const std::uint8_t> bytes, const fs::path& path) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw write_error(errno, path);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// A new file's open descriptor, closed when it goes away; the file is removed too unless kept.
class OpenFile {
 public:
  OpenFile(fs::path path, int fd, bool remove) : path_(std::move(path)), fd_(fd), remove_(remove) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    fd_.reset();
    if (remove_) {
      ::unlink(path_.c_str());
    }
  }
  [[nodiscard]] int fd() const { return fd_.get(); }
  [[nodiscard]] const fs::path& path() const { return path_; }
  // Closes the descriptor; returns the error of close, or 0.
  int close() { return fd_.close(); }
  void keep() { remove_ = false; }

 private:
  fs::path path_;
  UniqueFd fd_;
  bool remove_;
};

}  // namespace

std::string temp_name_for(const std::string& name, const std::string& suffix,
                          std::size_t name_max) {
  // The dot in front hides the file; the suffix makes it unique. The target's name is shortened
  // when both would not fit, at the start of a UTF-8 character so that the name stays readable.
  std::string kept = name;
  const std::size_t room = name_max > suffix.size() + 1 ? name_max - suffix.size() - 1 : 0;
  if (kept.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    kept.resize(cut);
  }
  return "." + kept + suffix;
}

namespace {

// The longest file name the folder takes; 255, the usual limit, when it does not say.
std::size_t name_max_of(const fs::path& folder) {
  errno = 0;
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// Creates a new, empty temporary file beside `target`, or returns the error of the attempt.
std::optional<OpenFile> create_temp_beside(const fs::path& target, mode_t mode, int& err) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  const std::size_t name_max = name_max_of(folder_of(target));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        temp_name_for(target.filename().string(),
                      "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + "." +
                          std::to_string(random() % 1000000) + ".tmp",
                      name_max);
    const fs::path temp = folder_of(target) / name;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      return std::optional<OpenFile>(std::in_place, temp, fd, true);
    }
    if (errno != EEXIST) {
      err = errno;
      return std::nullopt;
    }
  }
  err = EEXIST;
  return std::nullopt;
}

void sync_folder(const fs::path& folder) {
  // Makes the rename itself durable; a folder that cannot be synced still holds the new file.
  if (const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.valid()) {
    ::fsync(dir.get());
  }
}

// Writes the existing file `target` where it is. This cannot be atomic: the old content is cut
// before the new one is complete, so a failure in the middle (a full disk) leaves it short. It is
// used only where the alternative is refusing a write the user is allowed to make: a writable
// file in a folder that allows no new file.
void write_in_place(const fs::path& target, std::span<const std::uint8_t> bytes,
                    std::optional<fs::perms> mode, const fs::path& path) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    throw write_error(errno, path);
  }
  OpenFile file(target, fd, false);
  write_all(fd, bytes, path);
  if (mode && ::fchmod(fd, static_cast<mode_t>(*mode)) != 0) {
    throw write_error(errno, path);
  }
  if (::fsync(fd) != 0) {
    throw write_error(errno, path);
  }
  if (const int err = file.close(); err != 0) {
    throw write_error(err, path);
  }
}

}  // namespace

void write_file_atomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                           std::optional<fs::perms> mode, LinkHandling links) {
  const fs::path target = links == LinkHandling::follow ? resolve_links(path) : path;
  struct stat old {};
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  if (exists) {
    require_replaceable(old, path);
  }
  const bool regular = exists && S_ISREG(old.st_mode);
  // A file the caller may not write keeps its content, even where the folder would allow a rename
  // over it.
  if (regular && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    throw write_error(errno, path);
  }
  // The mode the file must end with, or none: then the temporary file is created 0666 less the
  // umask, as a plainly created file would be.
  std::optional<mode_t> final_mode;
  if (mode) {
    final_mode = static_cast<mode_t>(*mode);
  } else if (regular) {
    final_mode = old.st_mode & 0777;
  }

  int err = 0;
  std::optional<OpenFile> temp = create_temp_beside(target, final_mode ? 0600 : 0666, err);
  if (!temp) {
    if (regular && (err == EACCES || err == EPERM)) {
      write_in_place(target, bytes, mode, path);
      return;
    }
    throw write_error(err, path);
  }
  write_all(temp->fd(), bytes, path);
  if (final_mode && ::fchmod(temp->fd(), *final_mode) != 0) {
    throw write_error(errno, path);
  }
  if (::fsync(temp->fd()) != 0) {
    throw write_error(errno, path);
  }
  if (const int close_err = temp->close(); close_err != 0) {
    throw write_error(close_err, path);
  }
  if (::rename(temp->path().c_str(), target.c_str()) != 0) {
    throw write_error(errno, path);
  }
  temp->keep();
  sync_folder(folder_of(target));
}

}  // namespace glimmora
