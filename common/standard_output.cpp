/*
 * Pushes out both output buffers, closes descriptor 1 and reports the first error met.
 */
#include "common/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace glimmora {

int finish_standard_output() {
  errno = 0;
  std::cout.flush();
  int err = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || !std::cout.good())
    err = errno != 0 ? errno : EIO;
  // EBADF, a descriptor that was already closed, does not count as an error here.
  if (::close(STDOUT_FILENO) != 0 && err == 0 && errno != EBADF)
    err = errno;
  return err;
}

}  // namespace glimmora
