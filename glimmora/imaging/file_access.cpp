/*
 * Opens a picture file once its type and size are acceptable, and reads parts of it at given
 * offsets. open_picture_file checks the path, opens it and then checks the descriptor, so the size
 * it returns is that of the file it holds. A failed check there ends in refuse, and the lines
 * after it rely on refuse not returning, while read_exactly reports failure as false.
 */
#include "glimmora/imaging/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "glimmora/imaging/limits.h"
#include "glimmora/imaging/load_messages.h"

namespace glimmora::imaging::detail {

namespace {

// Codes without a sentence of their own get the system's text for the number.
std::string errno_text(int err) {
  switch (err) {
    case ENOENT:
      return "There is no such file.";
    case ENOTDIR:
      return "A part of the path is not a folder.";
    case EACCES:
    case EPERM:
      return "The file cannot be read: permission denied.";
    case ELOOP:
      return "The path is a symbolic link that loops back on itself.";
    case ENAMETOOLONG:
      return "The path is too long.";
    default:
      return "The file cannot be opened: " + std::generic_category().message(err) + ".";
  }
}

// Refuses anything but a regular file: a folder cannot be decoded, a named pipe blocks the
// reader and a device such as /dev/zero never ends.
void require_regular_file(const struct stat& st) {
  if (S_ISREG(st.st_mode)) {
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    refuse("This is a folder, not an image file.");
  }
  if (S_ISFIFO(st.st_mode)) {
    refuse("This is a named pipe, not an image file.");
  }
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    refuse("This is a device, not an image file.");
  }
  if (S_ISSOCK(st.st_mode)) {
    refuse("This is a socket, not an image file.");
  }
  refuse("This is not a regular file.");
}

std::string too_long_text() {
  return std::string("The file is too large: it is longer than ") + MAX_FILE_BYTES_TEXT + ".";
}

}  // namespace

// O_NONBLOCK is still set on the descriptor returned; open_picture_file clears it once the file is
// known to be regular. O_CLOEXEC closes the descriptor when the process runs another program.
UniqueFd open_without_waiting(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

OpenedFile open_picture_file(const std::string& path) {
  // Look before opening: opening a device can already have effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    refuse(errno_text(errno));
  }
  require_regular_file(st);
  // Should the path have become a named pipe since, open must not wait for a writer.
  UniqueFd fd = open_without_waiting(path);
  if (!fd.valid()) {
    refuse(errno_text(errno));
  }
  // Overwrites st, as the path may name another file by now: the checks below must judge the file
  // that is open.
  if (::fstat(fd.get(), &st) != 0) {
    refuse(errno_text(errno));
  }
  require_regular_file(st);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  if (st.st_size == 0) {
    refuse("The file is empty.");
  }
  if (static_cast<std::uint64_t>(st.st_size) > MAX_FILE_BYTES) {
    refuse(too_long_text());
  }
  return {std::move(fd), st.st_size};
}

// pread may give less than asked: of 100 bytes, 60 may come first, then 40 from offset + 60. On
// false, buf may be partly filled.
bool read_exactly(int fd, std::uint8_t* buf, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, buf, size, offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    buf += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

void check_pixel_count(std::uint64_t width, std::uint64_t height) {
  if (width * height > MAX_PIXELS) {
    refuse("The image is too large: it declares " + std::to_string(width) + " × " +
           std::to_string(height) +
           " pixels, more than the 178,956,970 pixels that can be opened.");
  }
}

}  // namespace glimmora::imaging::detail
