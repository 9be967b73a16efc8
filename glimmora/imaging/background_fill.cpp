#include "glimmora/imaging/background_fill.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "glimmora/imaging/pixel_ops.h"

namespace glimmora::imaging {

std::vector<std::uint8_t> fill_from_border(const Image& src, const Rgb& colour, double threshold,
                                           FillGradient gradient) {
  const int w = src.width();
  const int h = src.height();
  std::vector<std::uint8_t> filled(static_cast<std::size_t>(std::max(w, 0)) * std::max(h, 0), 0);
  if (src.empty() || threshold < 0.0) {
    return filled;
  }
  // Squared distances are whole numbers: the limits as the largest whole number within them
  // (-1 for none), so that each test is one integer comparison.
  auto whole_limit = [](double squared_limit) -> int {
    constexpr int kFarthest = 3 * 255 * 255;
    if (!(squared_limit >= 0.0)) {
      return -1;
    }
    return squared_limit >= kFarthest ? kFarthest : static_cast<int>(std::floor(squared_limit));
  };
  const int limit_sq = whole_limit(threshold * threshold);
  const int step_sq = gradient.step < 0.0 ? -1 : whole_limit(gradient.step * gradient.step);
  auto squared = [](const std::uint8_t* a, const std::uint8_t* b) {
    const int dr = a[0] - b[0];
    const int dg = a[1] - b[1];
    const int db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
  };
  // Whether the fill enters (x, y) from its filled neighbour (fx, fy); a seed has none.
  auto passable = [&](int x, int y, int fx, int fy) {
    const std::uint8_t* px = src.pixel(x, y);
    if (px[3] == 0 || squared(px, colour.data()) <= limit_sq) {
      return true;
    }
    return fx >= 0 && step_sq >= 0 &&
           detail::distance_to_white_squared(px) <= gradient.white_limit &&
           squared(px, src.pixel(fx, fy)) <= step_sq;
  };

  // Scanline fill: each stack entry is a seed; its whole run along the row is filled at once and
  // the rows above and below are seeded once per run of passable pixels.
  std::vector<std::pair<int, int>> stack;
  auto seed = [&](int x, int y) {
    if (filled[static_cast<std::size_t>(y) * w + x] == 0 && passable(x, y, -1, -1)) {
      stack.emplace_back(x, y);
    }
  };
  for (int x = 0; x < w; ++x) {
    seed(x, 0);
    seed(x, h - 1);
  }
  for (int y = 0; y < h; ++y) {
    seed(0, y);
    seed(w - 1, y);
  }
  while (!stack.empty()) {
    const auto [sx, y] = stack.back();
    stack.pop_back();
    std::uint8_t* row = filled.data() + static_cast<std::size_t>(y) * w;
    if (row[sx] != 0) {
      continue;
    }
    int left = sx;
    while (left > 0 && row[left - 1] == 0 && passable(left - 1, y, left, y)) {
      --left;
    }
    int right = sx + 1;
    while (right < w && row[right] == 0 && passable(right, y, right - 1, y)) {
      ++right;
    }
    std::fill(row + left, row + right, std::uint8_t{1});
    for (const int ny : {y - 1, y + 1}) {
      if (ny < 0 || ny >= h) {
        continue;
      }
      const std::uint8_t* next = filled.data() + static_cast<std::size_t>(ny) * w;
      bool in_run = false;
      for (int x = left; x < right; ++x) {
        const bool open = next[x] == 0 && passable(x, ny, x, y);
        if (open && !in_run) {
          stack.emplace_back(x, ny);
        }
        in_run = open;
      }
    }
  }
  return filled;
}

}  // namespace glimmora::imaging
