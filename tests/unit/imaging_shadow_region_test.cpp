// The shadow a hover shows: the region a shadow click would flip, found without touching the
// marks, and the row bits it is found on.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "glimmora/imaging/paper_field.h"
#include "glimmora/imaging/remove_background.h"
#include "glimmora/imaging/sparse_bits.h"
#include "tests/support/shadowed_ring.h"

namespace glimmora::imaging {
namespace {

using detail::ByteMap;
using detail::SparseBits;

// The runs of the set bytes of `set`, `width` to a row: the plain reading of what runs() gives.
std::vector<RegionRun> runs_of(const std::vector<std::uint8_t>& set, int width, int height) {
  std::vector<RegionRun> runs;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (set[static_cast<std::size_t>(y) * width + x] == 0) {
        continue;
      }
      if (!runs.empty() && runs.back().y == y && runs.back().right == x) {
        ++runs.back().right;
      } else {
        runs.push_back({y, x, x + 1});
      }
    }
  }
  return runs;
}

std::string text_of(const std::vector<RegionRun>& runs) {
  std::string text;
  for (const RegionRun& run : runs) {
    text += std::to_string(run.y) + ":" + std::to_string(run.left) + "-" +
            std::to_string(run.right) + " ";
  }
  return text;
}

// Widths on both sides of a word of bits, a row left empty, runs that end at a word's edge or the
// row's end, pictures of one block of bits and of many (some left unstored), tall and narrow or
// wide and low, at every density from one pixel to all.
TEST(ImagingShadowRegion, SparseBitsGiveTheRunsOfTheirSetPixels) {
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 7},   {5, 7},    {63, 7},   {64, 7},   {65, 7},
                        {130, 7}, {1, 9000}, {3, 5000}, {9000, 5}, {97, 101}};
  std::mt19937 random(27);
  for (const Size size : sizes) {
    for (const double density : {0.0, 0.0005, 0.02, 0.5, 0.97, 1.0}) {
      SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", density " +
                   std::to_string(density));
      const int width = size.width;
      const int height = size.height;
      std::vector<std::uint8_t> set(static_cast<std::size_t>(width) * height, 0);
      SparseBits bits(width, height);
      std::bernoulli_distribution chosen(density);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          // Row 3 stays empty whatever the density.
          if (y != 3 && chosen(random)) {
            set[static_cast<std::size_t>(y) * width + x] = 1;
            bits.set(x, y);
          }
        }
      }
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          ASSERT_EQ(bits.test(x, y), set[static_cast<std::size_t>(y) * width + x] != 0)
              << x << "," << y;
        }
      }
      EXPECT_EQ(text_of(bits.runs()), text_of(runs_of(set, width, height)));
    }
  }
}

// At every point of a sweep over shadowed rings, the shadow region is exactly the pixels whose
// marks the shadow choice there changes: the shadow the rule took (which a keep brings back) or
// the one it missed (which a remove takes), and nothing on the subject, the white paper or
// outside the picture. The marks themselves stay as they are.
TEST(ImagingShadowRegion, IsWhatTheShadowChoiceThereFlips) {
  struct Case {
    const char* name;
    int side;
    Edges edges;
  };
  const Case cases[] = {
      {"hard edges", 96, Edges::hard},
      {"smooth edges", 96, Edges::smooth},
      {"a larger ring, smooth edges", 150, Edges::smooth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image ring = testing::shadowed_ring(c.side);
    RemovalOptions options(Background::all, c.edges);
    options.shadows = Shadows::remove;
    detail::RemovedRows removed(ring, 42.0, options);
    const std::shared_ptr<const detail::ShadowLook> look = removed.shadow_look();
    ASSERT_TRUE(look);
    const ByteMap marks = removed.take_marks();
    ASSERT_EQ(marks.size(), static_cast<std::size_t>(c.side) * c.side);
    int kept_regions = 0;
    int removed_regions = 0;
    for (int y = -1; y <= c.side; y += 3) {
      for (int x = -1; x <= c.side; x += 3) {
        const std::vector<RegionRun> shown = detail::shadow_region_at(ring, marks, *look, x, y);
        std::vector<std::uint8_t> flipped(marks.size(), 0);
        if (x >= 0 && y >= 0 && x < c.side && y < c.side) {
          const std::size_t at = static_cast<std::size_t>(y) * c.side + x;
          const ChoiceVerb verb =
              marks[at] == detail::kPaperShadow ? ChoiceVerb::keep : ChoiceVerb::remove;
          ByteMap after = marks;
          detail::apply_shadow_choices(ring, after, look->field, look->noise, {{x, y, verb}});
          for (std::size_t i = 0; i < marks.size(); ++i) {
            flipped[i] = after[i] != marks[i] ? 1 : 0;
          }
          if (!shown.empty()) {
            ++(verb == ChoiceVerb::keep ? kept_regions : removed_regions);
          }
        }
        ASSERT_EQ(text_of(shown), text_of(runs_of(flipped, c.side, c.side)))
            << "at " << x << "," << y;
      }
    }
    // Both kinds of shadow were met, so the sweep compared regions, not only empty answers.
    EXPECT_GT(kept_regions, 0);
    EXPECT_GT(removed_regions, 0);
  }
}

}  // namespace
}  // namespace glimmora::imaging
