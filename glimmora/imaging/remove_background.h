// Near-white removal with its two switches: where (everywhere, or the background connected to the
// border) and how (a hard cut, or edges un-mixed from the background colour).
#pragma once

#include <optional>

#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_options.h"

namespace glimmora::imaging {

// How far into the subject, in pixels, smooth edges look for the rim mixed with the background.
inline constexpr int SMOOTH_RIM_WIDTH = 4;

// A copy of `src` with its background made transparent. No tolerance means WHITE_TOLERANCE.
// - Background::all removes every near-white pixel; Background::border only those reached by a
//   fill from the border that follows the background's own colour and noise (white enclosed by
//   the subject stays, also inside an "O"). In both, the tolerance decides what is near-white.
// - Edges::hard sets the removed pixels' alpha to 0 and keeps every other pixel as it is.
//   Edges::smooth un-mixes the removed pixels from the background colour, and with them a soft
//   grey shadow that goes on fading beyond them (darker than the tolerance); it gives the pixels
//   within SMOOTH_RIM_WIDTH of those the alpha of their place between the background and the
//   subject's colour further in; the colours are recovered so that, laid over the background,
//   they give the input back. Pixels further in stay opaque.
// With the default options the result equals remove_white_background.
[[nodiscard]] Image remove_background(const Image& src, std::optional<double> tolerance,
                                      RemovalOptions options);

}  // namespace glimmora::imaging
