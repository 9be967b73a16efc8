// The icon pipeline: crop, near-white removal, trim, fit and pad.
#pragma once

#include <optional>
#include <string_view>

#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_options.h"

namespace glimmora::imaging {

struct IconSettings {
  // The removal options come last and may be left out: callers that name only the first three
  // get the plain removal.
  IconSettings(double crop = 0.0, std::string_view mode = "Unchanged",
               std::optional<double> tol = std::nullopt, RemovalOptions options = {})
      : crop_percent(crop), size_mode(mode), tolerance(tol), removal(options) {}

  double crop_percent = 0.0;
  std::string_view size_mode = "Unchanged";
  std::optional<double> tolerance;  // none: WHITE_TOLERANCE
  RemovalOptions removal;
};

// Runs the whole pipeline on `working` without changing it. Throws std::invalid_argument when
// the crop leaves no pixels. The result equals fit_and_pad(trim_to_content(
// remove_white_background(crop))) but is computed without full-size intermediate copies. Other
// removal options replace remove_white_background with remove_background.
[[nodiscard]] Image make_icon(const Image& working, const IconSettings& settings);

}  // namespace glimmora::imaging
