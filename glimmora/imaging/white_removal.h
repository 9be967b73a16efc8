// Near-white to transparent, and trimming transparent borders.
#pragma once

#include <optional>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

inline constexpr double WHITE_TOLERANCE = 42.0;

// A copy of `src` in which every pixel whose squared distance to white is at most tolerance²
// has alpha 0; colours are kept. No tolerance means WHITE_TOLERANCE.
[[nodiscard]] Image remove_white_background(const Image& src, std::optional<double> tolerance);

// The smallest box holding every pixel whose alpha is not 0; none when there is no such pixel.
[[nodiscard]] std::optional<Box> content_box(const Image& src);

// `src` cut to its content box (a view), or `src` itself when it has no visible pixel.
[[nodiscard]] Image trim_to_content(const Image& src);

}  // namespace glimmora::imaging
