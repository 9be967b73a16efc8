/*
 * Starts programs from an argument vector, each leading a process group of its own, and gathers
 * what they print. spawn_in_new_group builds the environment and the pointer arrays that
 * posix_spawnp needs; run_process puts pipes on the child's outputs, drains both in one poll loop
 * until they close or the deadline passes, then reaps the child. Because the group id equals the
 * child's pid, a signal to the negative pid also reaches its descendants in that group.
 */
#include "tests/e2e/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace glimmora::test {

namespace {

// The current environment with `extra` set on top, as NAME=value strings.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    // Only the first '=' splits, so A=b=c gives the value b=c; entries without one are dropped.
    const char* eq = std::strchr(*e, '=');
    if (eq != nullptr)
      merged[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [name, value] : extra)
    merged[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : merged)
    out.push_back(name + "=" + value);
  return out;
}

// A null-terminated array of pointers into `strings`, which must outlive it.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  // By reference: pointers into a loop copy would dangle after each turn.
  for (std::string& s : strings)
    out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

int spawn_in_new_group(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env,
                       const posix_spawn_file_actions_t& actions, pid_t& pid) {
  std::vector<std::string> env_strings = merged_environment(env);
  std::vector<std::string> args = argv;
  const std::vector<char*> envp = c_strings(env_strings);
  const std::vector<char*> argp = c_strings(args);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a group numbered after the child's own pid, which kill(-pid) relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  return rc;
}

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env, double timeout_seconds) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = spawn_in_new_group(argv, env, actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  // Once the parent's write ends are closed, end of file comes when the last process holding a
  // copy exits or closes it.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult result;
  // No child exists here, so there is nothing to reap and exit_code keeps its -1.
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("spawn failed: ") + std::strerror(rc);
    return result;
  }

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  bool timed_out = false;
  while (open_fds > 0) {
    // The remainder is cut to whole milliseconds, so 0.4 ms left counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          // poll skips negative descriptors, so the entry can stay and i still picks the right
          // sink.
          fds[i].fd = -1;
          --open_fds;
        } else {
          sinks[i]->append(buf, static_cast<std::size_t>(n));
        }
      }
    }
  }
  if (timed_out) {
    kill(-pid, SIGKILL);
  }
  for (pollfd& f : fds) {
    if (f.fd >= 0)
      close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program that exits with 3 gives 3; a signal or timeout gives -1.
  result.exit_code = (!timed_out && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string built_program(const std::string& name) {
  return std::string(GLIMMORA_BINARY_DIR) + "/" + name;
}

}  // namespace glimmora::test
