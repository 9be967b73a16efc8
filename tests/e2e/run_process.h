// Running a program as a child process with an argument vector (no shell), capturing its output.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace glimmora::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally (killed, or timed out)
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up on PATH) with `argv`, extra environment variables set on top of the
// current environment, and waits at most timeout_seconds before killing it.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          double timeout_seconds = 60);

// The path of a program built by this project (Glimmora, glimmora-cli, setup).
std::string built_program(const std::string& name);

}  // namespace glimmora::test
