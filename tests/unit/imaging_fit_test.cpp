#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/preview.h"
#include "glimmora/imaging/resample.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <cmath>

#include "imaging_support.h"

namespace glimmora::imaging {
namespace {

using testing::from_vips;
using testing::make_image;
using testing::max_channel_difference;
using testing::pixel_at;
using testing::Rgba;
using testing::same_pixels;
using testing::solid;
using testing::to_vips;

constexpr Rgba kClear{0, 0, 0, 0};

struct FitCase {
  int w;
  int h;
  Size target;
  Size fitted;
};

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
    return Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 255,
                static_cast<std::uint8_t>((x + y) % 3 == 0 ? 0 : (x * 7 + y) % 256)};
  });
  const Image out = fit_and_pad(src, Size{256, 256});
  EXPECT_TRUE(same_pixels(out.view(Box{0, 64, 256, 192}), src));
}

// A smooth opaque picture: resizing it must agree with libvips' own Lanczos3 reduction.
Image smooth(int w, int h) {
  return make_image(w, h, [w, h](int x, int y) {
    const double u = double(x) / w;
    const double v = double(y) / h;
    return Rgba{static_cast<std::uint8_t>(127.5 + 127.5 * std::sin(6.0 * u + 2.0 * v)),
                static_cast<std::uint8_t>(255.0 * u * v),
                static_cast<std::uint8_t>(127.5 + 127.5 * std::cos(9.0 * v)), 255};
  });
}

Image vips_lanczos(const Image& src, double scale) {
  return from_vips(
      to_vips(src).resize(scale, vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)));
}

double mean_difference(const Image& a, const Image& b) {
  const auto va = a.to_vector();
  const auto vb = b.to_vector();
  double sum = 0;
  for (std::size_t i = 0; i < va.size(); ++i) {
    sum += std::abs(int(va[i]) - int(vb[i]));
  }
  return sum / va.size();
}

TEST(ImagingResizeLanczos, AgreesWithLibvipsLanczos3) {
  // Reductions by 2.5, 8 and 16 (the last two go through block averaging first).
  for (const int out : {320, 100, 50}) {
    SCOPED_TRACE(out);
    const Image src = smooth(800, 800);
    const Image ours = resize_lanczos(src, out, out);
    const Image theirs = vips_lanczos(src, double(out) / 800);
    ASSERT_EQ(theirs.width(), out);
    EXPECT_LT(mean_difference(ours, theirs), 1.0);
    EXPECT_LE(max_channel_difference(ours, theirs), 6);
  }
}

TEST(ImagingResizeLanczos, ExactSizeForEverySizeInASweep) {
  const Image src = smooth(97, 61);
  for (int w : {1, 2, 3, 24, 48, 60, 96, 97, 98, 200, 620}) {
    for (int h : {1, 5, 61, 62, 256}) {
      const Image out = resize_lanczos(src, w, h);
      EXPECT_EQ(out.width(), w);
      EXPECT_EQ(out.height(), h);
    }
  }
}

TEST(ImagingResizeLanczos, FlatColourStaysFlatUpAndDown) {
  const Rgba colour{37, 180, 251, 200};
  for (const Size size : {Size{7, 3}, Size{48, 48}, Size{256, 85}, Size{1, 1}}) {
    const Image out = resize_lanczos(solid(30, 10, colour), size.width, size.height);
    for (int y = 0; y < out.height(); ++y) {
      for (int x = 0; x < out.width(); ++x) {
        ASSERT_EQ(pixel_at(out, x, y), colour) << size.width << "x" << size.height;
      }
    }
  }
}

TEST(ImagingResizeLanczos, NoHaloFromTheColourUnderTransparentPixels) {
  // Red on the left, transparent white on the right: a resize that does not premultiply
  // blends white into the edge; a correct one keeps every visible pixel red.
  const Image src = make_image(300, 120, [](int x, int) {
    return x < 150 ? Rgba{255, 0, 0, 255} : Rgba{255, 255, 255, 0};
  });
  for (const Size size : {Size{100, 40}, Size{37, 15}, Size{600, 240}}) {
    const Image out = resize_lanczos(src, size.width, size.height);
    int partly_visible = 0;
    for (int y = 0; y < out.height(); ++y) {
      for (int x = 0; x < out.width(); ++x) {
        const Rgba p = pixel_at(out, x, y);
        if (p[3] > 0) {
          ASSERT_GE(p[0], 250) << x << "," << y;
          ASSERT_LE(p[1], 3) << x << "," << y;
          ASSERT_LE(p[2], 3) << x << "," << y;
          partly_visible += p[3] < 255;
        }
      }
    }
    EXPECT_GT(partly_visible, 0);  // the edge really was resampled
  }
}

TEST(ImagingPreviewSize, FitsInsideAndNeverEnlarges) {
  const FitCase cases[] = {
      {930, 465, {620, 620}, {620, 310}},
      {621, 100, {620, 620}, {620, 99}},
      {300, 200, {620, 620}, {300, 200}},
      {620, 620, {620, 620}, {620, 620}},
      {465, 930, {620, 620}, {310, 620}},
      {4096, 4096, {620, 620}, {620, 620}},
      // A very long strip keeps one pixel across.
      {1, 5000, {620, 620}, {1, 620}},
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(preview_size(c.w, c.h, c.target.width), c.fitted) << c.w << "x" << c.h;
  }
}

TEST(ImagingFitWithin, ResizesOnlyWhenLarger) {
  const Image small = smooth(300, 200);
  const Image same = fit_within(small, 620);
  EXPECT_EQ(same.buffer(), small.buffer());
  const Image big = fit_within(smooth(930, 465), 620);
  EXPECT_EQ(big.width(), 620);
  EXPECT_EQ(big.height(), 310);
}

TEST(ImagingActualSize, ScaleAndNearestNeighbourMagnification) {
  EXPECT_EQ(actual_size_scale(48, 48), 8);
  EXPECT_EQ(actual_size_scale(24, 24), 8);
  EXPECT_EQ(actual_size_scale(48, 10), 8);
  EXPECT_EQ(actual_size_scale(49, 10), 1);
  EXPECT_EQ(actual_size_scale(256, 256), 1);

  const Image icon = make_image(3, 2, [](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(x * 80), static_cast<std::uint8_t>(y * 80), 7,
                static_cast<std::uint8_t>(x == 1 ? 0 : 255)};
  });
  const Image big = magnify_nearest(icon, 8);
  ASSERT_EQ(big.width(), 24);
  ASSERT_EQ(big.height(), 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      ASSERT_EQ(pixel_at(big, x, y), pixel_at(icon, x / 8, y / 8)) << x << "," << y;
    }
  }
  for (const int side : {48, 24}) {
    const Image m = magnify_nearest(solid(side, side, {1, 2, 3, 4}), actual_size_scale(side, side));
    EXPECT_EQ(m.width(), side * 8);
  }
  const Image desktop = solid(256, 256, {1, 2, 3, 4});
  EXPECT_EQ(magnify_nearest(desktop, actual_size_scale(256, 256)).width(), 256);
}

}  // namespace
}  // namespace glimmora::imaging
