#include "cli/run.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/choice_check.h"
#include "cli/console.h"
#include "cli/job_pool.h"
#include "cli/plan.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::cli {

namespace {

namespace fs = std::filesystem;

// Why nothing may be written: two inputs' outputs clash, an output would replace an input, or a
// point of the options chooses nothing in a picture; none when the plans may go ahead.
std::optional<std::string> plans_problem(const Options& opt, const std::vector<Plan>& plans) {
  if (auto clash = find_clash(plans)) {
    return clash;
  }
  if (auto overwrite = find_input_overwrite(plans)) {
    return overwrite;
  }
  // A point that would choose nothing is a mistake in the command: nothing is written then.
  return first_choice_problem(opt, plans);
}

// Creates --out-dir when it is missing; false, with the reason on standard error, when it cannot.
bool make_out_dir(const Options& opt) {
  if (opt.out_dir.empty()) {
    return true;
  }
  std::error_code ec;
  fs::create_directories(opt.out_dir, ec);
  if (ec || !fs::is_directory(opt.out_dir)) {
    std::cerr << "glimmora-cli: cannot create the folder " << opt.out_dir << ": "
              << (ec ? ec.message() : "a file of that name is in the way") << '\n';
    return false;
  }
  return true;
}

}  // namespace

int run(const Options& opt) {
  std::vector<Plan> plans;
  for (const std::string& input : opt.inputs) {
    plans.push_back(plan_for(opt, input));
  }
  if (const auto problem = plans_problem(opt, plans)) {
    std::cerr << "glimmora-cli: " << *problem << "; nothing was written\n";
    return 2;
  }
  if (!make_out_dir(opt)) {
    return 1;
  }

  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int jobs = std::min<int>(opt.jobs > 0 ? opt.jobs : cores, static_cast<int>(plans.size()));
  // The pictures running side by side share the cores between their own threads.
  imaging::set_threads_per_image(std::max(1, cores / jobs));

  Console console(plans.size(), opt.verbosity,
                  opt.verbosity != Verbosity::quiet && ::isatty(STDERR_FILENO) == 1);
  const bool bad_choice = make_all(opt, plans, jobs, console);
  if (plans.size() == 1) {
    console.close();
  } else {
    console.summary();
  }
  if (bad_choice) {
    return 2;
  }
  return console.failed() > 0 ? 1 : 0;
}

}  // namespace glimmora::cli
