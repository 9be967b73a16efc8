// Un-mixing a pixel from a background colour: the alpha and colour that, laid over the
// background, give the pixel back.
#pragma once

#include <array>
#include <cstdint>

#include "glimmora/imaging/background_estimate.h"

namespace glimmora::imaging {

using Colour = std::array<double, 3>;

// The smallest alpha in [0, 1] for which some colour in [0, 255] over `bg` gives `px`: 0 for the
// background itself, 1 as soon as one channel cannot be reached with any less.
[[nodiscard]] double least_alpha(const std::uint8_t* px, const Rgb& bg);

// Where `px` lies on the line from `bg` (0) to `subject` (1), clamped to [0, 1].
[[nodiscard]] double alpha_towards(const std::uint8_t* px, const Rgb& bg, const Colour& subject);

// The colour c with c * alpha + bg * (1 - alpha) = px, rounded and clamped to [0, 255]; the
// pixel's own colour when alpha is 0.
void recover_colour(const std::uint8_t* px, const Rgb& bg, double alpha, std::uint8_t* out);

}  // namespace glimmora::imaging
