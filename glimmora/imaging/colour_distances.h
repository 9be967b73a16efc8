// Squared colour distances between pixels, and the whole-number limits they are compared with:
// what makes a pixel near-white for the removal, close to the background for the fill, or open to
// a region's growth. Every test is one integer comparison. Internal to imaging/.
#pragma once

#include <cstdint>

namespace glimmora::imaging::detail {

// No pixel counts as near-white: the premultiplied resize of an image as it is.
inline constexpr std::int64_t NO_WHITE_REMOVAL = -1;

inline int distance_to_white_squared(const std::uint8_t* px) {
  const int dr = 255 - px[0];
  const int dg = 255 - px[1];
  const int db = 255 - px[2];
  return dr * dr + dg * dg + db * db;
}

// The squared distance between the colours of two pixels (or a pixel and an RGB colour).
inline int distance_squared(const std::uint8_t* a, const std::uint8_t* b) {
  const int dr = a[0] - b[0];
  const int dg = a[1] - b[1];
  const int db = a[2] - b[2];
  return dr * dr + dg * dg + db * db;
}

// The largest whole number within a squared limit, -1 for none (a negative limit or not a number),
// at most the farthest squared distance: squared distances are whole numbers, so that each test
// against the limit is one integer comparison with the same answer. Every tolerance, threshold and
// step becomes a limit through this one conversion.
inline int whole_squared_limit(double squared_limit) {
  constexpr int kFarthest = 3 * 255 * 255;
  if (!(squared_limit >= 0.0)) {
    return -1;
  }
  return squared_limit >= kFarthest ? kFarthest : static_cast<int>(squared_limit);
}

// A pixel that stays visible after near-white removal with `limit`.
inline bool survives(const std::uint8_t* px, std::int64_t limit) {
  return px[3] != 0 && distance_to_white_squared(px) > limit;
}

}  // namespace glimmora::imaging::detail
