// Making one input of glimmora-cli: its picture read, its icon made, its files written.
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "common/unique_fd.h"

namespace glimmora::cli {

// One input's run: where its picture is read from.
struct Job {
  const Plan& plan;
  std::string source;  // the path decoded
  UniqueFd held;       // standard input's copy
};

// Makes one picture and writes its files, adding their paths to `written`; throws Failure (or
// any exception) with the reason when anything fails, the paths of the files already written
// then kept in `written`. Throws ChoiceProblem when a point of the options chooses nothing in it.
void make_picture(const Options& opt, const Job& job, Console& console,
                  std::vector<std::string>& written);

}  // namespace glimmora::cli
