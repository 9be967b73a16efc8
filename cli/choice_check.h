// Checking the points of --remove-at and --keep-at against a picture before anything is made.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/plan.h"
#include "glimmora/imaging/image.h"

namespace glimmora::cli {

// A point of --remove-at or --keep-at that picks no white region: a mistake in the command.
struct ChoiceProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Why a --remove-at or --keep-at point chooses nothing in `picture` (the input as decoded):
// outside the picture, cut off by the crop, or on a pixel that is not near-white; none when every
// point picks a region.
[[nodiscard]] std::optional<std::string> choice_problem(const Options& opt,
                                                        const imaging::Image& picture);

// The first input whose picture a point chooses nothing in, as the line that says so; none when
// every point of every input picks a region. Standard input is read once, so its picture is
// checked when it is made; an input that cannot be opened is reported when it is made.
[[nodiscard]] std::optional<std::string> first_choice_problem(const Options& opt,
                                                              const std::vector<Plan>& plans);

}  // namespace glimmora::cli
