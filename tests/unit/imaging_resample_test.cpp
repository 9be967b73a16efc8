// The Lanczos3 resampler, against libvips' own reduction and on edge cases.
#include "glimmora/imaging/resample.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <cstddef>
#include <cstdlib>

#include "imaging_support.h"

namespace glimmora::imaging {
namespace {

using testing::from_vips;
using testing::make_image;
using testing::max_channel_difference;
using testing::pixel_at;
using testing::Rgba;
using testing::smooth;
using testing::solid;
using testing::to_vips;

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

}  // namespace
}  // namespace glimmora::imaging
