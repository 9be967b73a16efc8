#include "glimmora/imaging/white_removal.h"

#include <gtest/gtest.h>

#include "glimmora/imaging/near_white.h"

#include "imaging_support.h"

namespace glimmora::imaging {
namespace {

using testing::make_image;
using testing::pixel_at;
using testing::Rgba;
using testing::solid;

struct Threshold {
  std::optional<double> tolerance;
  Rgba colour;
  bool removed;
};

TEST(ImagingWhiteRemoval, Thresholds) {
  const Threshold cases[] = {
      // The default, 42: squared distance at most 1764.
      {std::nullopt, {255, 255, 213, 255}, true},
      {std::nullopt, {255, 255, 212, 255}, false},
      {42, {255, 255, 213, 255}, true},
      {42, {255, 255, 212, 255}, false},
      {42, {232, 232, 232, 255}, true},   // 3 * 23² = 1587
      {42, {231, 231, 231, 255}, true},   // 3 * 24² = 1728
      {42, {230, 230, 230, 255}, false},  // 3 * 25² = 1875
      {42, {213, 252, 255, 255}, false},  // 42² + 3² = 1773
      // Fractional tolerances are squared as real numbers: 42.5² = 1806.25, 42.6² = 1814.76.
      {42.5, {213, 252, 255, 255}, true},
      {42.5, {213, 248, 255, 255}, false},  // 42² + 7² = 1813
      {42.6, {213, 248, 255, 255}, true},
      // At 0 only pure white goes.
      {0, {255, 255, 255, 255}, true},
      {0, {255, 255, 254, 255}, false},
      {0, {0, 0, 0, 255}, false},
      // At the top of the scale everything within 200 of white goes, black stays.
      {200, {140, 140, 140, 255}, true},   // 3 * 115² = 39675
      {200, {139, 139, 139, 255}, false},  // 3 * 116² = 40368
      // The alpha plays no part in the test.
      {42, {255, 255, 255, 7}, true},
      {42, {0, 0, 0, 0}, false},
  };
  for (const Threshold& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tolerance.value_or(-1) << " (" << int(c.colour[0]) << ","
                                      << int(c.colour[1]) << "," << int(c.colour[2]) << ")");
    const Image out = remove_white_background(solid(1, 1, c.colour), c.tolerance);
    const Rgba expected{c.colour[0], c.colour[1], c.colour[2],
                        c.removed ? std::uint8_t{0} : c.colour[3]};
    EXPECT_EQ(pixel_at(out, 0, 0), expected);
    EXPECT_EQ(is_near_white(solid(1, 1, c.colour), 0, 0, c.tolerance), c.removed);
  }
}

TEST(ImagingWhiteRemoval, KeepsColoursAndLeavesTheSourceAlone) {
  const Image src = make_image(64, 48, [](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(200 + x % 56), static_cast<std::uint8_t>(200 + y), 255,
                static_cast<std::uint8_t>(100 + x)};
  });
  const std::vector<std::uint8_t> before = src.to_vector();
  const Image out = remove_white_background(src, 42);
  EXPECT_EQ(src.to_vector(), before);
  int removed = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const Rgba in = pixel_at(src, x, y);
      const Rgba got = pixel_at(out, x, y);
      EXPECT_EQ((Rgba{got[0], got[1], got[2], 0}), (Rgba{in[0], in[1], in[2], 0}));
      const int d2 = (255 - in[0]) * (255 - in[0]) + (255 - in[1]) * (255 - in[1]);
      EXPECT_EQ(got[3], d2 <= 1764 ? 0 : in[3]);
      removed += got[3] == 0;
    }
  }
  EXPECT_GT(removed, 0);
  EXPECT_LT(removed, 64 * 48);
}

// The point check of the command line's choices says near-white exactly where the removal takes
// the pixel away, at every pixel (not only the first) and every tolerance, whatever the alpha.
TEST(ImagingNearWhite, AgreesWithTheRemovalAtEveryPixel) {
  const Image src = make_image(61, 37, [](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(195 + x), static_cast<std::uint8_t>(218 + y),
                static_cast<std::uint8_t>(255 - (x * y) % 9), 255};
  });
  const std::optional<double> tolerances[] = {std::nullopt, 0.0, 20.0, 42.0, 42.5, 60.0, 200.0};
  for (const std::optional<double> tolerance : tolerances) {
    SCOPED_TRACE(tolerance.value_or(-1));
    const Image removed = remove_white_background(src, tolerance);
    int near_white = 0;
    for (int y = 0; y < src.height(); ++y) {
      for (int x = 0; x < src.width(); ++x) {
        const bool expected = pixel_at(removed, x, y)[3] == 0;
        ASSERT_EQ(is_near_white(src, x, y, tolerance), expected) << x << "," << y;
        near_white += expected;
      }
    }
    if (tolerance && *tolerance >= 20 && *tolerance <= 60) {
      EXPECT_GT(near_white, 0);
      EXPECT_LT(near_white, src.width() * src.height());
    }
  }
  // A transparent pixel is judged by its colour alone.
  EXPECT_TRUE(is_near_white(solid(1, 1, {255, 255, 255, 0}), 0, 0, 0.0));
  EXPECT_FALSE(is_near_white(solid(1, 1, {0, 0, 0, 0}), 0, 0, 42.0));
}

TEST(ImagingContentBox, SmallestBoxOfVisiblePixels) {
  const Rgba clear{255, 0, 0, 0};
  const Rgba faint{0, 0, 0, 1};
  const auto with_pixels = [&](std::vector<std::pair<int, int>> visible) {
    return make_image(30, 20, [&](int x, int y) {
      for (const auto& [vx, vy] : visible) {
        if (vx == x && vy == y) {
          return faint;
        }
      }
      return clear;
    });
  };
  EXPECT_EQ(content_box(solid(30, 20, clear)), std::nullopt);
  EXPECT_EQ(content_box(with_pixels({{0, 0}})), (Box{0, 0, 1, 1}));
  EXPECT_EQ(content_box(with_pixels({{29, 19}})), (Box{29, 19, 30, 20}));
  EXPECT_EQ(content_box(with_pixels({{5, 7}, {12, 3}, {9, 15}})), (Box{5, 3, 13, 16}));
  // A wide row first, then pixels outside its span further down.
  EXPECT_EQ(content_box(with_pixels({{10, 2}, {11, 2}, {3, 9}, {25, 12}})), (Box{3, 2, 26, 13}));
  EXPECT_EQ(content_box(solid(30, 20, faint)), (Box{0, 0, 30, 20}));
}

TEST(ImagingContentBox, LargeImageSplitAcrossThreads) {
  // Tall enough for several threads; the content sits in different threads' rows.
  const Image img = make_image(1200, 2400, [](int x, int y) {
    const bool on = (x == 700 && y == 100) || (x == 30 && y == 1500) || (x == 900 && y == 2300);
    return Rgba{0, 0, 0, static_cast<std::uint8_t>(on ? 255 : 0)};
  });
  EXPECT_EQ(content_box(img), (Box{30, 100, 901, 2301}));
}

TEST(ImagingTrim, CutsToContentAsAViewOrKeepsTheImage) {
  const Image img = make_image(10, 8, [](int x, int y) {
    return Rgba{9, 9, 9, static_cast<std::uint8_t>(x >= 2 && x < 5 && y >= 4 && y < 7 ? 80 : 0)};
  });
  const Image trimmed = trim_to_content(img);
  EXPECT_EQ(trimmed.width(), 3);
  EXPECT_EQ(trimmed.height(), 3);
  EXPECT_EQ(trimmed.buffer(), img.buffer());  // a view, not a copy
  EXPECT_EQ(trimmed.pixel(0, 0), img.pixel(2, 4));

  const Image empty = solid(10, 8, {255, 255, 255, 0});
  const Image kept = trim_to_content(empty);
  EXPECT_EQ(kept.width(), 10);
  EXPECT_EQ(kept.height(), 8);
}

}  // namespace
}  // namespace glimmora::imaging
