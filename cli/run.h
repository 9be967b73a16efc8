// Making every input's icons, -j at a time, and telling the user what happened.
#pragma once

#include "cli/options.h"

namespace glimmora::cli {

// Plans and checks every output, then makes the pictures. Returns the exit status: 0 when all
// were written, 1 when any input failed (the others still run), 2 when outputs would overwrite
// an input or each other (then nothing is written).
int run(const Options& opt);

}  // namespace glimmora::cli
