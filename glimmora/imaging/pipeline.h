// The icon pipeline: crop, near-white removal, trim, fit and pad.
#pragma once

#include <optional>
#include <string_view>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

struct IconSettings {
  double crop_percent = 0.0;
  std::string_view size_mode = "Unchanged";
  std::optional<double> tolerance;  // none: WHITE_TOLERANCE
};

// Runs the whole pipeline on `working` without changing it. Throws std::invalid_argument when
// the crop leaves no pixels. The result equals fit_and_pad(trim_to_content(
// remove_white_background(crop))) but is computed without full-size intermediate copies.
[[nodiscard]] Image make_icon(const Image& working, const IconSettings& settings);

}  // namespace glimmora::imaging
