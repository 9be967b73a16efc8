// The outline of a region of pixels as closed loops of corner points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "glimmora/region_outline.h"

namespace {

using glimmora::mask_outlines;
using glimmora::OutlineLoop;

// A mask from rows of '#' (set) and '.'.
std::vector<std::uint8_t> mask_of(const std::vector<std::string>& rows) {
  std::vector<std::uint8_t> mask;
  for (const std::string& row : rows) {
    for (const char c : row) {
      mask.push_back(c == '#' ? 1 : 0);
    }
  }
  return mask;
}

// A loop written from its lowest corner (by row, then column), so that loops compare whatever
// corner the tracing started at.
OutlineLoop from_lowest(OutlineLoop loop) {
  const auto lowest = std::min_element(loop.begin(), loop.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  std::rotate(loop.begin(), lowest, loop.end());
  return loop;
}

TEST(MaskOutlinesTest, LoopsRoundPiecesAndHoles) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<OutlineLoop> loops;  // each from its lowest corner, clockwise on screen
  };
  const Case cases[] = {
      {"nothing", {"...", "..."}, {}},
      {"one pixel", {".#."}, {{{1, 0}, {2, 0}, {2, 1}, {1, 1}}}},
      {"a block at the edges", {"##", "##"}, {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}}},
      {"an L", {"#.", "##"}, {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {0, 2}}}},
      {"a ring round a hole",
       {"###", "#.#", "###"},
       {{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {{1, 1}, {1, 2}, {2, 2}, {2, 1}}}},
      {"corners touching: two pieces",
       {"#.", ".#"},
       {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = static_cast<int>(c.rows.front().size());
    const int height = static_cast<int>(c.rows.size());
    std::vector<OutlineLoop> loops = mask_outlines(mask_of(c.rows), width, height);
    for (OutlineLoop& loop : loops) {
      loop = from_lowest(std::move(loop));
    }
    std::sort(loops.begin(), loops.end());
    std::vector<OutlineLoop> expected = c.loops;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(loops, expected);
  }
}

TEST(MaskOutlinesTest, TooManyEdgesGiveNoLoops) {
  // A checkerboard: every set pixel is a piece of its own, four edges each.
  const std::vector<std::uint8_t> board = mask_of({"#.#.", ".#.#", "#.#."});
  EXPECT_EQ(mask_outlines(board, 4, 3).size(), 6u);
  EXPECT_EQ(mask_outlines(board, 4, 3, 24).size(), 6u);
  EXPECT_TRUE(mask_outlines(board, 4, 3, 23).empty());
}

}  // namespace
