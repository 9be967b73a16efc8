// The preview's size, its fit into the canvas, and the magnification of small icons.
#include "glimmora/imaging/preview.h"

#include <gtest/gtest.h>

#include "imaging_support.h"

namespace glimmora::imaging {
namespace {

using testing::make_image;
using testing::pixel_at;
using testing::Rgba;
using testing::smooth;
using testing::solid;

// The longer side is brought down to 620 and the other follows in proportion, with the fraction
// dropped: 621 x 100 gives 100 * 620 / 621 = 99.8, so 99.
TEST(ImagingPreviewSize, FitsInsideAndNeverEnlarges) {
  struct Case {
    int w;
    int h;
    Size fitted;
  };
  const Case cases[] = {
      {930, 465, {620, 310}},
      {621, 100, {620, 99}},
      {300, 200, {300, 200}},
      {620, 620, {620, 620}},
      {465, 930, {310, 620}},
      {4096, 4096, {620, 620}},
      // A very long strip keeps one pixel across.
      {1, 5000, {1, 620}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(preview_size(c.w, c.h, 620), c.fitted) << c.w << "x" << c.h;
  }
}

TEST(ImagingFitWithin, ResizesOnlyWhenLarger) {
  const Image small = smooth(300, 200);
  // Both sides are already within 620, so the pixels must come back exactly as they were, with no
  // resampling.
  const Image same = fit_within(small, 620);
  EXPECT_EQ(same.buffer(), small.buffer());
  const Image big = fit_within(smooth(930, 465), 620);
  EXPECT_EQ(big.width(), 620);
  EXPECT_EQ(big.height(), 310);
}

// The longer side decides the scale: 48 x 10 still gets 8, while one pixel more, 49 x 10, drops to
// 1.
TEST(ImagingActualSize, ScaleAndNearestNeighbourMagnification) {
  EXPECT_EQ(actual_size_scale(48, 48), 8);
  EXPECT_EQ(actual_size_scale(24, 24), 8);
  EXPECT_EQ(actual_size_scale(48, 10), 8);
  EXPECT_EQ(actual_size_scale(49, 10), 1);
  EXPECT_EQ(actual_size_scale(256, 256), 1);

  // Red follows x and green follows y, so a swapped or shifted lookup shows; the middle column has
  // alpha 0 but keeps its colour, which blending would alter.
  const Image icon = make_image(3, 2, [](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(x * 80), static_cast<std::uint8_t>(y * 80), 7,
                static_cast<std::uint8_t>(x == 1 ? 0 : 255)};
  });
  const Image big = magnify_nearest(icon, 8);
  ASSERT_EQ(big.width(), 24);
  ASSERT_EQ(big.height(), 16);
  // Integer division maps each 8 x 8 block to one source pixel: x from 8 to 15 reads column 1.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      ASSERT_EQ(pixel_at(big, x, y), pixel_at(icon, x / 8, y / 8)) << x << "," << y;
    }
  }
  for (const int side : {48, 24}) {
    const Image m = magnify_nearest(solid(side, side, {1, 2, 3, 4}), actual_size_scale(side, side));
    EXPECT_EQ(m.width(), side * 8);
  }
  // At scale 1 the width must stay as it is.
  const Image desktop = solid(256, 256, {1, 2, 3, 4});
  EXPECT_EQ(magnify_nearest(desktop, actual_size_scale(256, 256)).width(), 256);
}

}  // namespace
}  // namespace glimmora::imaging
