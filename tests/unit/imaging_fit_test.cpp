// Fitting an icon into its square: the fitted size and the padding around it.
#include "glimmora/imaging/fit.h"

#include <gtest/gtest.h>

#include <string>

#include "imaging_support.h"

namespace glimmora::imaging {
namespace {

using testing::make_image;
using testing::pixel_at;
using testing::Rgba;
using testing::same_pixels;
using testing::solid;

// Checks against this value compare all four channels, so padding with zero alpha but leftover
// colour would still fail.
constexpr Rgba kClear{0, 0, 0, 0};

struct FitCase {
  int w;
  int h;
  Size target;
  Size fitted;
};

// The tighter axis sets the scale and the other side is rounded to the nearest pixel: 300x100 into
// 256 gives 100 * 256 / 300 = 85.3, so 85, while 3x2 gives 170.7, so 171. Small pictures are
// enlarged (10x10 to 48x48), and 1x5000, whose width would round to 0, is held at 1.
TEST(ImagingFittedSize, WorkedValues) {
  const FitCase cases[] = {
      {200, 50, {256, 256}, {256, 64}},     {256, 128, {256, 256}, {256, 128}},
      {256, 255, {256, 256}, {256, 255}},   {10, 10, {48, 48}, {48, 48}},
      {300, 100, {256, 256}, {256, 85}},    {300, 100, {48, 48}, {48, 16}},
      {300, 100, {24, 24}, {24, 8}},        {1, 5000, {256, 256}, {1, 256}},
      {5000, 1, {24, 24}, {24, 1}},         {100, 300, {256, 256}, {85, 256}},
      {4096, 4096, {256, 256}, {256, 256}}, {3, 2, {256, 256}, {256, 171}},
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(fitted_size(c.w, c.h, c.target), c.fitted) << c.w << "x" << c.h;
  }
}

TEST(ImagingFittedSize, NeverZeroNeverAboveTheTarget) {
  for (int w : {1, 2, 3, 17, 255, 256, 257, 999, 20000}) {
    for (int h : {1, 2, 5, 48, 300, 4097, 20000}) {
      for (const Size target : {Size{256, 256}, Size{48, 48}, Size{24, 24}, Size{1, 1}}) {
        const Size s = fitted_size(w, h, target);
        EXPECT_GE(s.width, 1);
        EXPECT_GE(s.height, 1);
        EXPECT_LE(s.width, target.width);
        EXPECT_LE(s.height, target.height);
        // The bounds above would accept 1x1 for every input; this demands that the result reaches
        // the target on at least one axis.
        EXPECT_TRUE(s.width == target.width || s.height == target.height);
      }
    }
  }
}

// The rows [top, bottom) of `img` hold `inside` in columns [left, right); all else is clear.
void expect_placed(const Image& img, Box placed, Rgba inside) {
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const bool in = x >= placed.left && x < placed.right && y >= placed.top && y < placed.bottom;
      ASSERT_EQ(pixel_at(img, x, y), in ? inside : kClear) << "at " << x << "," << y;
    }
  }
}

TEST(ImagingFitAndPad, PlacementOfWorkedValues) {
  const Rgba black{0, 0, 0, 255};
  const Rgba teal{20, 140, 160, 255};
  struct PadCase {
    int w;
    int h;
    Rgba colour;
    Size target;
    Box placed;
  };
  // When the spare pixels are odd, the extra one goes below or to the right: 300x100 becomes 85
  // rows high, leaving 171, of which 85 lie above and 86 below. 1x5000 leaves 255 columns, split
  // into 127 and 128.
  const PadCase cases[] = {
      {200, 50, black, {256, 256}, {0, 96, 256, 160}},
      {256, 128, teal, {256, 256}, {0, 64, 256, 192}},
      {256, 255, teal, {256, 256}, {0, 0, 256, 255}},
      {300, 100, teal, {256, 256}, {0, 85, 256, 170}},
      {300, 100, teal, {48, 48}, {0, 16, 48, 32}},
      {300, 100, teal, {24, 24}, {0, 8, 24, 16}},
      {10, 10, teal, {48, 48}, {0, 0, 48, 48}},
      {1, 5000, black, {256, 256}, {127, 0, 128, 256}},
  };
  for (const PadCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " into " +
                 std::to_string(c.target.width));
    const Image out = fit_and_pad(solid(c.w, c.h, c.colour), c.target);
    ASSERT_EQ(out.width(), c.target.width);
    ASSERT_EQ(out.height(), c.target.height);
    expect_placed(out, c.placed, c.colour);
  }
}

TEST(ImagingFitAndPad, PixelsOfAnImageThatNeedsNoScalingAreCopiedAsTheyAre) {
  // Half-transparent and fully transparent pixels keep their exact values, colour included.
  const Image src = make_image(256, 128, [](int x, int y) {
    // Where x + y is a multiple of 3 the alpha is 0 while blue stays 255, so a round trip through
    // premultiplied alpha would lose the colour and fail.
    return Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 255,
                static_cast<std::uint8_t>((x + y) % 3 == 0 ? 0 : (x * 7 + y) % 256)};
  });
  const Image out = fit_and_pad(src, Size{256, 256});
  // The picture already has the target's width, so it is placed unscaled with (256 - 128) / 2 = 64
  // clear rows above it.
  EXPECT_TRUE(same_pixels(out.view(Box{0, 64, 256, 192}), src));
}

}  // namespace
}  // namespace glimmora::imaging
