// Making every input of glimmora-cli, several at a time.
#pragma once

#include <vector>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/plan.h"

namespace glimmora::cli {

// Makes the picture of every plan, `jobs` at a time (fewer when their decoded pixels would not fit
// in memory together; one always runs), each on the console as it starts and ends. Returns
// whether a point of --remove-at or --keep-at chose nothing in some picture (found only for
// standard input, whose picture is read once).
bool make_all(const Options& opt, const std::vector<Plan>& plans, int jobs, Console& console);

}  // namespace glimmora::cli
