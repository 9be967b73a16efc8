// Near-white to transparent, and trimming transparent borders.
#pragma once

#include <cstdint>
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

namespace detail {

// The largest squared distance to white that counts as near-white for `tolerance` (none means
// WHITE_TOLERANCE); -1 when no pixel is near-white. Distances are whole numbers, so comparing
// them with this integer gives the same answer as comparing with tolerance² as a double.
[[nodiscard]] std::int64_t white_limit(std::optional<double> tolerance);

// The content box of `src` as it would be after near-white removal with `limit`, without
// writing any pixel; none when no pixel survives.
[[nodiscard]] std::optional<Box> surviving_box(const Image& src, std::int64_t limit);

}  // namespace detail

}  // namespace glimmora::imaging
