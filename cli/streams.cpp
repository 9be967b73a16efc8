/*
 * Lets standard input be opened by path and sends finished bytes to standard output. Both
 * directions loop over read and write, since one call may move fewer bytes than asked or be
 * interrupted by a signal.
 */
#include "cli/streams.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "cli/failure.h"
#include "glimmora/imaging/limits.h"

namespace glimmora::cli {

std::string standard_input_picture(UniqueFd& held) {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) {
    throw Failure("standard input cannot be read: " + std::generic_category().message(errno));
  }
  if (S_ISREG(st.st_mode)) {
    // Opening this path gives a regular file a fresh offset, so nothing has to be copied.
    return "/proc/self/fd/0";
  }
  if (::isatty(STDIN_FILENO) == 1) {
    throw Failure("standard input is a terminal, not a picture");
  }
  // The memory file lives in the caller's `held`: the returned path works only while that
  // descriptor stays open, and only within this process.
  held = UniqueFd(::memfd_create("glimmora-cli standard input", MFD_CLOEXEC));
  if (!held.valid()) {
    throw Failure("standard input cannot be held: " + std::generic_category().message(errno));
  }
  char buffer[1 << 16];
  // Held within the limit a picture file has: a stream without end must not fill the memory.
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) {
      break;
    }
    // The sum is checked before the chunk is stored, so an input of exactly MAX_FILE_BYTES passes
    // and one byte more is refused.
    if (n > 0 && (total += static_cast<std::uint64_t>(n)) > imaging::MAX_FILE_BYTES) {
      throw Failure(std::string("standard input is too large: it is longer than ") +
                    imaging::MAX_FILE_BYTES_TEXT);
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw Failure("standard input cannot be read: " + std::generic_category().message(errno));
    }
    for (ssize_t at = 0; at < n;) {
      const ssize_t w = ::write(held.get(), buffer + at, static_cast<std::size_t>(n - at));
      if (w < 0 && errno != EINTR) {
        throw Failure("standard input cannot be held: " + std::generic_category().message(errno));
      }
      // An interrupted write returns -1, which counts as 0 here, so the same bytes are tried
      // again.
      at += std::max<ssize_t>(w, 0);
    }
  }
  return "/proc/self/fd/" + std::to_string(held.get());
}

void write_standard_output(std::span<const std::uint8_t> bytes) {
  // `at` advances by what was really written; an empty span makes no call at all.
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + at, bytes.size() - at);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw Failure("cannot write to standard output: " + std::generic_category().message(errno));
    }
    at += static_cast<std::size_t>(n);
  }
}

}  // namespace glimmora::cli
