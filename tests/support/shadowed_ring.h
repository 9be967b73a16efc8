// A photo-like picture for the shadow clicks: on white paper, a dark grey ring casting a soft grey
// shadow down and to the right; inside the ring the paper is shaded flat grey where the shadow
// rule cannot reach it (the ring closes it off); a black mark in each corner keeps the content
// box the whole picture whatever the removal takes, so the icon's pixels stay where they are.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "glimmora/imaging/image.h"

namespace glimmora::testing {

inline imaging::Image shadowed_ring(int n) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(n) * n * 4, 255);
  const double c = (n - 1) / 2.0;
  const double inner = 0.2 * n;
  const double outer = 0.36 * n;
  const double offset = 0.06 * n;
  const double soft = 0.07 * n;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * n + x) * 4;
      const double r = std::hypot(x - c, y - c);
      const double cast = std::hypot(x - c - offset, y - c - offset);
      const double dark = 0.3 * std::clamp((outer + soft / 2 - cast) / soft, 0.0, 1.0);
      int value = static_cast<int>(std::lround(255 * (1.0 - dark)));
      if (r < inner) {
        value = 200;  // the shaded paper inside the ring
      } else if (r <= outer) {
        value = 70;  // the ring
      }
      const bool mark_x = (x >= 3 && x < 8) || (x >= n - 8 && x < n - 3);
      const bool mark_y = (y >= 3 && y < 8) || (y >= n - 8 && y < n - 3);
      if (mark_x && mark_y) {
        value = 0;
      }
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(value);
    }
  }
  return imaging::Image::from_vector(n, n, rgba);
}

}  // namespace glimmora::testing
