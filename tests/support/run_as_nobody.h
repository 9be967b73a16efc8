// Running test code as an unprivileged user (header only: each test binary compiles its own
// copy). Root ignores file modes, so tests of permission failures drop root this way.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace glimmora::fixtures {

// The unprivileged user's and group's id.
inline constexpr uid_t NOBODY = 65534;

// What a child process reported: its exit status and the text it wrote.
struct ChildResult {
  int exit_code = -1;
  std::string output;
};

// Runs `body` in a child process that has dropped root for the unprivileged user nobody
// (uid/gid 65534, no supplementary groups), as `setpriv --reuid=65534 --regid=65534
// --clear-groups` would. Root ignores file modes, so permission tests must run this way. The
// child's text goes back through a pipe; it gets 20 seconds before it is killed.
inline ChildResult run_as_nobody(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(20);
    int code = 0;
    std::string text;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
        ::setresuid(NOBODY, NOBODY, NOBODY) != 0 || ::geteuid() != NOBODY) {
      text = "could not drop privileges";
      code = 3;
    } else {
      try {
        text = body();
      } catch (const std::exception& e) {
        text = std::string("uncaught: ") + e.what();
        code = 4;
      }
    }
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    ::_exit(code);
  }
  ::close(fds[1]);
  ChildResult result;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
    result.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace glimmora::fixtures
