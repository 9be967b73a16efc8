#include "glimmora/imaging/background_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "glimmora/imaging/threads.h"
#include "imaging_support.h"

namespace glimmora::imaging {
namespace {

using testing::make_image;
using testing::Noise;
using testing::Rgba;

constexpr Rgb kWhiteRgb{255, 255, 255};
constexpr double kThreshold = 12.0;
// Steps of at most 2 levels, among pixels within tolerance 42 of white.
constexpr FillGradient kGradient{2.0, 42 * 42};

int squared(const std::uint8_t* a, const std::uint8_t* b) {
  int sum = 0;
  for (int c = 0; c < 3; ++c) {
    sum += (a[c] - b[c]) * (a[c] - b[c]);
  }
  return sum;
}

// What the fill must reach, pixel by pixel from its rule: every pixel joined to the border by a
// path of edge neighbours, each of which is within the threshold of the colour or transparent, or
// entered along the gradient from the one before it.
std::vector<std::uint8_t> reachable(const Image& src, const Rgb& colour, double threshold,
                                    FillGradient gradient) {
  const int w = src.width();
  const int h = src.height();
  const std::uint8_t white[3] = {255, 255, 255};
  auto open = [&](int x, int y) {
    const std::uint8_t* p = src.pixel(x, y);
    return p[3] == 0 || squared(p, colour.data()) <= threshold * threshold;
  };
  auto along = [&](int x, int y, int fx, int fy) {
    const std::uint8_t* p = src.pixel(x, y);
    return gradient.step >= 0.0 && squared(p, white) <= gradient.white_limit &&
           squared(p, src.pixel(fx, fy)) <= gradient.step * gradient.step;
  };
  std::vector<std::uint8_t> reached(static_cast<std::size_t>(w) * h, 0);
  std::deque<std::pair<int, int>> queue;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && open(x, y)) {
        reached[static_cast<std::size_t>(y) * w + x] = 1;
        queue.emplace_back(x, y);
      }
    }
  }
  while (!queue.empty()) {
    const auto [fx, fy] = queue.front();
    queue.pop_front();
    const int neighbours[4][2] = {{fx - 1, fy}, {fx + 1, fy}, {fx, fy - 1}, {fx, fy + 1}};
    for (const auto& [x, y] : neighbours) {
      if (x < 0 || y < 0 || x >= w || y >= h) {
        continue;
      }
      std::uint8_t& r = reached[static_cast<std::size_t>(y) * w + x];
      if (r == 0 && (open(x, y) || along(x, y, fx, fy))) {
        r = 1;
        queue.emplace_back(x, y);
      }
    }
  }
  return reached;
}

// The first pixel where the fill and the rule disagree, or "" when they agree everywhere.
std::string first_difference(const detail::ByteMap& filled, const std::vector<std::uint8_t>& want,
                             int w) {
  for (std::size_t i = 0; i < want.size(); ++i) {
    if ((filled[i] != 0) != (want[i] != 0)) {
      return std::to_string(i % w) + "," + std::to_string(i / w) +
             (want[i] != 0 ? " should be reached" : " should not be reached");
    }
  }
  return "";
}

// The first marked pixel beside an unmarked one that `edge` leaves out, or "" when none is left
// out.
std::string first_missing_edge(const detail::ByteMap& marks, std::vector<std::uint32_t> edge, int w,
                               int h) {
  std::sort(edge.begin(), edge.end());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const bool beside_unmarked = (x > 0 && marks[i - 1] == 0) ||
                                   (x + 1 < w && marks[i + 1] == 0) ||
                                   (y > 0 && marks[i - w] == 0) || (y + 1 < h && marks[i + w] == 0);
      if (marks[i] != 0 && beside_unmarked && !std::binary_search(edge.begin(), edge.end(), i)) {
        return std::to_string(x) + "," + std::to_string(y) + " is not listed";
      }
    }
  }
  return "";
}

// Marks only the pixels within 20 levels of white in each channel's distance, so that some pixels
// the fill reaches stay unmarked and the edge runs inside the reached region too.
constexpr FillMarks kLightOnly{20 * 20, 1};

Rgba grey(int level) {
  const auto v = static_cast<std::uint8_t>(std::clamp(level, 0, 255));
  return {v, v, v, 255};
}

// A fade that the fill follows from above but not along its row: under a white band and a ramp
// of one level a row, the fourth row alternates one level lighter and one level darker than the
// row above it (two levels apart from its neighbours), and a dark wall closes the bottom.
Image one_way_fade() {
  return make_image(12, 7, [](int x, int y) {
    switch (y) {
      case 0:
        return grey(255);
      case 1:
        return grey(249);  // still within the threshold
      case 2:
        return grey(248);
      case 3:
        return grey(247);
      case 4:
        return grey(x % 2 == 0 ? 246 : 248);
      default:
        return grey(40);
    }
  });
}

// Soft grey blobs on white with a few dark walls and transparent holes: many pixels that only a
// fade lets the fill into, from some directions and not from others.
Image blotchy(int w, int h, std::uint32_t seed) {
  Noise noise(seed);
  std::vector<int> level(static_cast<std::size_t>(w) * h);
  for (int& v : level) {
    v = 240 + noise.next() % 16;
  }
  // Smooth it a little so that neighbours are often within a step of each other.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<int> next = level;
    for (int y = 0; y < h; ++y) {
      for (int x = 1; x + 1 < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        next[i] = (level[i - 1] + 2 * level[i] + level[i + 1]) / 4;
      }
    }
    level = next;
  }
  return make_image(w, h, [&](int x, int y) {
    const int v = level[static_cast<std::size_t>(y) * w + x];
    if ((x * 7 + y * 13) % 97 == 0) {
      return Rgba{0, 0, 0, 0};
    }
    if ((x / 9 + y / 7) % 11 == 0 && x % 9 == 0) {
      return grey(60);
    }
    return grey(v);
  });
}

TEST(ImagingBackgroundFill, ReachesWhatItsRuleReachesAndListsTheEdgeOfWhatItMarks) {
  struct Case {
    std::string name;
    Image picture;
  };
  const Case cases[] = {
      {"a fade entered from above but not along its row", one_way_fade()},
      {"soft blotches, 40 x 30", blotchy(40, 30, 3)},
      {"soft blotches, 64 x 48", blotchy(64, 48, 8)},
      {"soft blotches, 31 x 77", blotchy(31, 77, 21)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const detail::ByteMap filled = fill_from_border(c.picture, kWhiteRgb, kThreshold, kGradient);
    EXPECT_EQ(first_difference(filled, reachable(c.picture, kWhiteRgb, kThreshold, kGradient),
                               c.picture.width()),
              "");
    for (const FillMarks& marks : {FillMarks{}, kLightOnly}) {
      FillEdge edge;
      const detail::ByteMap marked =
          fill_from_border(c.picture, kWhiteRgb, kThreshold, kGradient, marks, &edge);
      EXPECT_TRUE(edge.complete);
      EXPECT_EQ(first_missing_edge(marked, edge.pixels, c.picture.width(), c.picture.height()), "");
    }
  }
}

TEST(ImagingBackgroundFill, SplitAcrossThreadsReachesWhatItsRuleReachesAndListsTheEdge) {
  // Large enough for the fill to be split into bands; blotches cross the band boundaries.
  const Image picture = blotchy(1500, 1400, 5);
  const std::vector<std::uint8_t> want = reachable(picture, kWhiteRgb, kThreshold, kGradient);
  const int cores = threads_per_image();
  for (const int threads : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    set_threads_per_image(threads);
    const detail::ByteMap filled = fill_from_border(picture, kWhiteRgb, kThreshold, kGradient);
    FillEdge edge;
    const detail::ByteMap marked =
        fill_from_border(picture, kWhiteRgb, kThreshold, kGradient, kLightOnly, &edge);
    // A cap below what the edge needs: the same marks, and a list that says it is not complete
    // and holds nothing half-listed.
    FillEdge capped;
    capped.cap = edge.pixels.size() / 2;
    const detail::ByteMap capped_marks =
        fill_from_border(picture, kWhiteRgb, kThreshold, kGradient, kLightOnly, &capped);
    set_threads_per_image(cores);
    EXPECT_EQ(first_difference(filled, want, picture.width()), "");
    EXPECT_TRUE(edge.complete);
    EXPECT_EQ(first_missing_edge(marked, edge.pixels, picture.width(), picture.height()), "");
    EXPECT_FALSE(capped.complete);
    EXPECT_TRUE(capped.pixels.empty());
    EXPECT_TRUE(capped_marks == marked);
  }
}

}  // namespace
}  // namespace glimmora::imaging
