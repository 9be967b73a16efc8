// Running a program as a whole process and measuring it, for the benchmarks that time commands.
#pragma once

#include <string>
#include <vector>

namespace glimmora::bench {

struct Run {
  double seconds = 0;
  long peak_kib = 0;  // the child's largest resident set
  int exit_code = -1;
};

// Runs argv (no shell unless argv says so) with its output thrown away; waits and measures.
// exit_code stays -1 when the program cannot be started or does not exit normally.
Run run(const std::vector<std::string>& argv);

}  // namespace glimmora::bench
