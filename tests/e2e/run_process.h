// Running a program as a child process with an argument vector (no shell), capturing its output.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace glimmora::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally (killed, or timed out)
  std::string out;
  std::string err;
};

// Starts argv[0] (looked up on PATH) with `argv`, the current environment with `env` set on top,
// and `actions` applied to its descriptors. The program gets a new process group of its own, so
// that it and whatever it starts can be signalled together. Returns 0 and sets `pid`, or returns
// the error number, as posix_spawnp does.
int spawn_in_new_group(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env,
                       const posix_spawn_file_actions_t& actions, pid_t& pid);

// Runs argv[0] (looked up on PATH) with `argv`, extra environment variables set on top of the
// current environment, and waits at most timeout_seconds before killing it.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          double timeout_seconds = 60);

// The path of a program built by this project (Glimmora, glimmora-cli, setup).
std::string built_program(const std::string& name);

}  // namespace glimmora::test
