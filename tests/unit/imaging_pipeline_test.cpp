/*
 * Checks that make_icon turns a working picture into an icon by cropping, clearing near-white,
 * trimming to what is left and fitting that to the target size. The first tests use pictures whose
 * result can be worked out by hand, along with crops that leave nothing and an empty image. The
 * later ones build noisy pictures from fixed seeds and compare make_icon pixel for pixel with the
 * same steps run one after another, then check that the input keeps its bytes.
 */
#include "glimmora/imaging/pipeline.h"

#include <gtest/gtest.h>

#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/veskel.h"
#include "imaging_support.h"

namespace glimmora::imaging {
namespace {

using testing::bar_image;
using testing::make_image;
using testing::Noise;
using testing::pixel_at;
using testing::Rgba;
using testing::same_pixels;
using testing::solid;

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kClear{0, 0, 0, 0};

// The pipeline step by step, each step materialised through the processor's own steps: what
// make_icon must equal.
Image plain_composition(const Image& working, const IconSettings& s) {
  // The order matters: the crop comes first so that cut-off edges can't affect the trim, and white
  // is cleared before trimming because the trim looks for the content that remains. No box means
  // the whole picture goes on, and no target size means the trimmed picture is the result.
  const std::optional<Box> box =
      crop_rule(working.width(), working.height(), s.crop_percent, s.size_mode);
  const Image cropped = box ? working.view(*box) : working;
  const Image trimmed = VeskelProcessor::_trim_to_content(
      VeskelProcessor::_remove_white_background(cropped, s.tolerance));
  const std::optional<Size> target = target_size(s.size_mode);
  return target ? fit_and_pad(trimmed, *target) : trimmed.packed();
}

TEST(ImagingMakeIcon, BarOnWhiteToDesktopIcon) {
  const Image icon = make_icon(bar_image(), {0.0, SizeMode::desktop_icon, 42.0});
  ASSERT_EQ(icon.width(), 256);
  ASSERT_EQ(icon.height(), 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      // The 200 x 50 bar is scaled by 256 / 200 = 1.28 to 256 x 64, which leaves (256 - 64) / 2 =
      // 96 clear rows above and below. The padding must have zero colour as well as zero alpha.
      ASSERT_EQ(pixel_at(icon, x, y), y >= 96 && y < 160 ? kBlack : kClear) << x << "," << y;
    }
  }
}

TEST(ImagingMakeIcon, BarOnWhiteUnchangedIsTheBarAlone) {
  // White is cleared even with no tolerance given.
  const Image icon = make_icon(bar_image(), {0.0, SizeMode::unchanged, std::nullopt});
  EXPECT_TRUE(same_pixels(icon, solid(200, 50, kBlack)));
}

TEST(ImagingMakeIcon, AllNearWhiteGivesAFullyTransparentIcon) {
  const Image pale = make_image(90, 60, [](int x, int y) {
    // The farthest colour from white is 240, 250, 245. Its channel differences of 15, 5 and 10 add
    // up to only 30, below the tolerance of 42.
    return Rgba{static_cast<std::uint8_t>(240 + x % 16), 250,
                static_cast<std::uint8_t>(245 + y % 11), 255};
  });
  for (const auto& entry : SIZE_MAP) {
    SCOPED_TRACE(entry.name);
    const Image icon = make_icon(pale, {0.0, entry.mode, 42.0});
    // With no content to trim to, a mode without a target keeps the input's 90 x 60.
    const Size expected = entry.target.value_or(Size{90, 60});
    ASSERT_EQ(icon.width(), expected.width);
    ASSERT_EQ(icon.height(), expected.height);
    for (int y = 0; y < icon.height(); ++y) {
      for (int x = 0; x < icon.width(); ++x) {
        ASSERT_EQ(pixel_at(icon, x, y)[3], 0);
      }
    }
  }
}

TEST(ImagingMakeIcon, SmallImageIsScaledUpToTheUiIcon) {
  const Rgba orange{250, 120, 10, 255};
  const Image icon = make_icon(solid(10, 10, orange), {0.0, SizeMode::ui_icon, 42.0});
  EXPECT_TRUE(same_pixels(icon, solid(48, 48, orange)));
}

TEST(ImagingMakeIcon, CropIsAppliedBeforeEverythingElse) {
  // A 2-pixel black frame around red: cropping 10% of 40 x 40 removes the frame entirely.
  const Rgba red{200, 0, 0, 255};
  // The crop takes 4 pixels off each side, so 40 becomes 32 and the 2-pixel frame is gone. Any
  // black in either result would mean that trimming or scaling saw the frame.
  const Image framed = make_image(
      40, 40, [&](int x, int y) { return x < 2 || y < 2 || x >= 38 || y >= 38 ? kBlack : red; });
  EXPECT_TRUE(
      same_pixels(make_icon(framed, {10.0, SizeMode::unchanged, 42.0}), solid(32, 32, red)));
  EXPECT_TRUE(
      same_pixels(make_icon(framed, {10.0, SizeMode::tooltip_icon, 42.0}), solid(24, 24, red)));
}

TEST(ImagingMakeIcon, EmptyCropFailsWithAReadableMessage) {
  const Image img = solid(800, 400, kBlack);
  // At 50% the two sides meet and nothing is left between them; at 75% they overlap.
  for (const double crop : {50.0, 75.0}) {
    try {
      (void)make_icon(img, {crop, SizeMode::unchanged, 42.0});
      // Reached only if nothing was thrown; the try block is there so that the message can be
      // checked too.
      FAIL() << "expected std::invalid_argument for crop " << crop;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("crop leaves no pixels"), std::string::npos) << e.what();
    }
  }
  // A 3 x 3 image at 49% keeps its middle pixel.
  EXPECT_EQ(make_icon(solid(3, 3, kBlack), {49.0, SizeMode::unchanged, 42.0}).width(), 1);
  EXPECT_THROW((void)make_icon(Image{}, {0.0, SizeMode::desktop_icon, 42.0}),
               std::invalid_argument);
}

// A picture with white margins, transparent patches, soft alpha and near-white specks.
Image busy_picture(int w, int h, std::uint32_t seed) {
  Noise noise(seed);
  return make_image(w, h, [&, w, h](int x, int y) {
    // Drawn before the branches, so each pixel uses up one value whichever kind it becomes.
    const std::uint8_t n = noise.next();
    if (x < w / 7 || y > h - h / 5) {
      return Rgba{255, static_cast<std::uint8_t>(250 + n % 6), 255, 255};  // near-white margin
    }
    // Works on blocks of 9 x 13 pixels, clearing those whose column and row numbers add up to a
    // multiple of 11, which gives diagonal runs of holes.
    if ((x / 9 + y / 13) % 11 == 0) {
      return Rgba{n, 90, 30, 0};  // hidden colour under transparency
    }
    // Alpha runs from 128 to 255, so the scaling has to deal with partly transparent pixels.
    return Rgba{static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(n % 200),
                static_cast<std::uint8_t>(y * 255 / h), static_cast<std::uint8_t>(128 + n / 2)};
  });
}

TEST(ImagingMakeIcon, FusedPassesMatchThePlainComposition) {
  struct Sample {
    int w;
    int h;
    std::uint32_t seed;
  };
  // The 23 x 19 picture is smaller than the 48-pixel icon and has to grow, while 1300 x 1000
  // starts far above the 256-pixel one.
  const Sample samples[] = {{317, 211, 1}, {64, 480, 2}, {1300, 1000, 3}, {23, 19, 4}};
  const double crops[] = {0.0, 10.0, 33.3};
  const std::optional<double> tolerances[] = {std::nullopt, 0.0, 42.5, 200.0};
  for (const Sample& sample : samples) {
    const Image picture = busy_picture(sample.w, sample.h, sample.seed);
    for (const auto& mode : SIZE_MAP) {
      for (const double crop : crops) {
        for (const auto& tolerance : tolerances) {
          const IconSettings settings{crop, mode.mode, tolerance};
          // A tolerance of -1 in the trace stands for none given.
          SCOPED_TRACE(::testing::Message()
                       << sample.w << "x" << sample.h << " " << mode.name << " crop " << crop
                       << " tolerance " << tolerance.value_or(-1));
          const Image fused = make_icon(picture, settings);
          const Image plain = plain_composition(picture, settings);
          ASSERT_EQ(fused.width(), plain.width());
          ASSERT_EQ(fused.height(), plain.height());
          ASSERT_TRUE(same_pixels(fused, plain));
        }
      }
    }
  }
}

TEST(ImagingMakeIcon, LeavesTheWorkingImageUntouched) {
  const Image picture = busy_picture(200, 150, 9);
  // The vector holds its own copy of the bytes, so a write into the picture can't change both
  // sides of the comparison.
  const std::vector<std::uint8_t> before = picture.to_vector();
  (void)make_icon(picture, {10.0, SizeMode::desktop_icon, 42.0});
  (void)make_icon(picture, {0.0, SizeMode::unchanged, 42.0});
  EXPECT_EQ(picture.to_vector(), before);
}

}  // namespace
}  // namespace glimmora::imaging
