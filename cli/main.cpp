// glimmora-cli: the icon processor without a window, for scripts and CI.
//
//   glimmora-cli make INPUT... [-o OUT | --out-dir DIR] [options]     one PNG icon per input
//   glimmora-cli export INPUT... [--set SET] [--out-dir DIR] [options]
//       without --set: NAME_desktop.ico, NAME_ui.png and NAME_tooltip.png per input
//
// cli/options.*: the command line; cli/plan.*: what each input writes, checked before anything
// is written; cli/jobs.*: how many pictures run at a time; cli/run.*: making them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/options.h"
#include "cli/run.h"
#include "glimmora/imaging/decode.h"

namespace {

// Standard output carries the written paths (or the PNG): a script that reads them must not be
// told all went well when they were lost (a full disk, a closed pipe). Returns the error of the
// last flush and close, or 0.
int close_standard_output() {
  std::cout.flush();
  int err = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    err = errno != 0 ? errno : EIO;
  }
  if (::close(STDOUT_FILENO) != 0 && err == 0 && errno != EBADF) {
    err = errno;
  }
  return err;
}

}  // namespace

int main(int argc, char** argv) {
  const glimmora::cli::Arguments args =
      glimmora::cli::parse_arguments(argc, argv, std::cout, std::cerr);
  int status = args.exit_code;
  if (args.options) {
    glimmora::imaging::init_imaging(argv[0]);
    errno = 0;
    status = glimmora::cli::run(*args.options);
  }
  if (const int err = close_standard_output(); err != 0) {
    std::cerr << "glimmora-cli: cannot write to standard output: " << std::strerror(err) << '\n';
    return 1;
  }
  return status;
}
