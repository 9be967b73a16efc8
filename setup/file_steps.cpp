/*
 * Performs single filesystem operations and reports their failures through fail, with the action,
 * the path and the error. Two differ: rename_entry returns errno for its caller to judge, and
 * is_folder_here answers false when the status cannot be read. Checks use symlink_status, so a
 * link counts as itself.
 */
#include "setup/file_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/atomic_write.h"
#include "common/unique_fd.h"
#include "setup/install_error.h"

namespace glimmora::setup {

void write_file(const fs::path& path, std::string_view content, fs::perms mode) {
  try {
    write_file_atomically(path, content, mode, LinkHandling::replace);
  } catch (const std::system_error& e) {
    fail("Could not write", path, e.code());
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    fail("Could not read", path, std::error_code(errno, std::generic_category()));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad())
    fail("Could not read", path, std::make_error_code(std::errc::io_error));
  return bytes;
}

void create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    fail("Could not create the folder", folder, ec);
}

std::optional<std::string> own_file_text(const fs::path& path) {
  std::error_code ec;
  // A failed status query gives nothing, yet a regular file that cannot be read throws.
  if (!fs::is_regular_file(fs::symlink_status(path, ec)))
    return std::nullopt;
  return read_file(path);
}

void remove_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec)
    fail("Could not remove", path, ec);
}

bool exists_here(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  // Absence sets ec too and must pass as a plain false; other errors, such as denied access, throw
  // rather than look like absence.
  if (ec && ec != std::errc::no_such_file_or_directory)
    fail("Could not inspect", path, ec);
  return fs::exists(status);
}

bool is_folder_here(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

int rename_entry(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void rename_or_fail(const fs::path& from, const fs::path& to) {
  if (const int err = rename_entry(from, to); err != 0)
    fail("Could not rename " + from.string() + " to", to,
         std::error_code(err, std::generic_category()));
}

void write_new_file(const fs::path& path, std::string_view content, mode_t mode) {
  // O_EXCL refuses an existing entry, even a dangling link; 0600 keeps other users out until the
  // content is complete.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid())
    fail("Could not write", path, errno);
  int err = 0;
  for (std::size_t done = 0; err == 0 && done < content.size();) {
    // A short write continues where it stopped: if 6 of 10 bytes go out, the next call sends 4
    // from offset 6. EINTR adds 0 and retries.
    const ssize_t put = ::write(fd.get(), content.data() + done, content.size() - done);
    if (put < 0 && errno != EINTR)
      err = errno;
    done += put > 0 ? static_cast<std::size_t>(put) : 0;
  }
  // Unlike the mode given to open, fchmod ignores the umask.
  if (err == 0 && ::fchmod(fd.get(), mode) != 0)
    err = errno;
  // Closes even after a failure, but the first error is the one reported.
  if (const int close_err = fd.close(); err == 0)
    err = close_err;
  if (err != 0)
    fail("Could not write", path, err);
}

}  // namespace glimmora::setup
