#include "glimmora/imaging/transform.h"

#include <gtest/gtest.h>

#include "imaging_support.h"

namespace glimmora::imaging {
namespace {

using testing::make_image;
using testing::Noise;
using testing::pixel_at;
using testing::Rgba;
using testing::same_pixels;

// Pixel (x, y) of the 3 x 2 image below is (10x + y, ...), so each pixel names its origin.
Image labelled(int w, int h) {
  return make_image(w, h, [](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(10 * x + y), static_cast<std::uint8_t>(x),
                static_cast<std::uint8_t>(y), 255};
  });
}

Image noise_image(int w, int h, std::uint32_t seed) {
  Noise noise(seed);
  return make_image(w, h, [&](int, int) {
    return Rgba{noise.next(), noise.next(), noise.next(), noise.next()};
  });
}

TEST(ImagingTransform, QuarterTurnIsClockwise) {
  // 3 x 2 source:    a b c      turned clockwise (2 x 3):   d a
  //                  d e f                                  e b
  //                                                         f c
  const Image src = labelled(3, 2);
  const Image turned = rotate_90_clockwise(src);
  ASSERT_EQ(turned.width(), 2);
  ASSERT_EQ(turned.height(), 3);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(pixel_at(turned, 0, y), pixel_at(src, y, 1));
    EXPECT_EQ(pixel_at(turned, 1, y), pixel_at(src, y, 0));
  }
}

TEST(ImagingTransform, MirrorsReverseRowsAndColumns) {
  const Image src = labelled(3, 2);
  const Image lr = mirror_left_right(src);
  const Image tb = mirror_top_bottom(src);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(pixel_at(lr, x, y), pixel_at(src, 2 - x, y));
      EXPECT_EQ(pixel_at(tb, x, y), pixel_at(src, x, 1 - y));
    }
  }
}

TEST(ImagingTransform, InvariantsOverSizes) {
  // Sizes around the 64-pixel tiles of the quarter turn, plus a large one that uses threads.
  const std::pair<int, int> sizes[] = {{1, 1},   {1, 7},   {7, 1},      {63, 65},
                                       {64, 64}, {130, 3}, {1500, 1100}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Image src = noise_image(w, h, static_cast<std::uint32_t>(w * 1000 + h));
    Image turned = src;
    for (int i = 0; i < 4; ++i) {
      turned = rotate_90_clockwise(turned);
      EXPECT_EQ(turned.width(), i % 2 == 0 ? h : w);
    }
    EXPECT_TRUE(same_pixels(turned, src));
    EXPECT_TRUE(same_pixels(mirror_left_right(mirror_left_right(src)), src));
    EXPECT_TRUE(same_pixels(mirror_top_bottom(mirror_top_bottom(src)), src));
    // Two quarter turns equal both mirrors.
    EXPECT_TRUE(same_pixels(rotate_90_clockwise(rotate_90_clockwise(src)),
                            mirror_top_bottom(mirror_left_right(src))));
  }
}

TEST(ImagingTransform, WorksOnViews) {
  const Image big = noise_image(40, 30, 7);
  const Image view = big.view(Box{5, 3, 25, 13});
  EXPECT_TRUE(same_pixels(rotate_90_clockwise(view), rotate_90_clockwise(view.packed())));
  EXPECT_TRUE(same_pixels(mirror_left_right(view), mirror_left_right(view.packed())));
  EXPECT_TRUE(same_pixels(mirror_top_bottom(view), mirror_top_bottom(view.packed())));
}

}  // namespace
}  // namespace glimmora::imaging
