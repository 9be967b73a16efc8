/*
 * Pins the arithmetic that turns an image size, a crop percentage and a size mode into the box to
 * keep, and the table that ties each mode to its label and target size. The crop cases separate
 * two outcomes: no value means that no crop applies, while an empty box means that the crop leaves
 * nothing. The expected boxes are worked out by hand, so a change in rounding shows up here.
 */
#include "glimmora/imaging/crop_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace glimmora::imaging {
namespace {

TEST(ImagingTargetSize, MapsEveryModeAndUnchangedToNone) {
  EXPECT_EQ(target_size(SizeMode::desktop_icon), (Size{256, 256}));
  EXPECT_EQ(target_size(SizeMode::ui_icon), (Size{48, 48}));
  EXPECT_EQ(target_size(SizeMode::tooltip_icon), (Size{24, 24}));
  EXPECT_EQ(target_size(SizeMode::unchanged), std::nullopt);
}

// The match is exact: another case, a trailing space or newline, or a shortened label gives
// `unchanged` and not an error.
TEST(ImagingSizeMode, LabelsParseToTheirModeAndAnythingElseToUnchanged) {
  struct Case {
    const char* label;
    SizeMode mode;
  };
  const Case cases[] = {
      {"Unchanged", SizeMode::unchanged},
      {"Desktop Icon", SizeMode::desktop_icon},
      {"UI Icon", SizeMode::ui_icon},
      {"Tooltip Icon", SizeMode::tooltip_icon},
      {"", SizeMode::unchanged},
      {"desktop icon", SizeMode::unchanged},
      {"Desktop Icon ", SizeMode::unchanged},
      {"UI", SizeMode::unchanged},
      {"Tooltip Icon\n", SizeMode::unchanged},
      {"Huge", SizeMode::unchanged},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_size_mode(c.label), c.mode) << '"' << c.label << '"';
  }
}

TEST(ImagingSizeMode, EveryModeHasOneLabelAndTheLabelNamesItBack) {
  for (const SizeModeEntry& entry : SIZE_MAP) {
    SCOPED_TRACE(std::string(entry.name));
    EXPECT_EQ(size_mode_label(entry.mode), entry.name);
    EXPECT_EQ(parse_size_mode(size_mode_label(entry.mode)), entry.mode);
    EXPECT_EQ(target_size(parse_size_mode(entry.name)), entry.target);
    for (const SizeModeEntry& other : SIZE_MAP) {
      // Entries are told apart by address, so a duplicated row would still be compared with its
      // twin and fail.
      if (&other != &entry) {
        EXPECT_NE(other.mode, entry.mode);
        EXPECT_NE(other.name, entry.name);
      }
    }
  }
}

struct CropCase {
  int w;
  int h;
  SizeMode mode;
  double crop;
  Box box;
};

TEST(ImagingCropRule, WorkedValues) {
  // `unchanged` cuts the percentage from each side: 10% of 800 is 80, giving 80 to 720. A target
  // mode takes the centred square on the shorter side and shrinks it by the percentage in total:
  // 400 becomes 360, so left is (800 - 360) / 2 = 220. In the 12.5 case right is 333 - 41 = 292,
  // not 333 * 0.875 = 291.375 cut to 291.
  const CropCase cases[] = {
      {800, 400, SizeMode::unchanged, 10, {80, 40, 720, 360}},
      {800, 400, SizeMode::desktop_icon, 10, {220, 20, 580, 380}},
      {400, 600, SizeMode::ui_icon, 25, {50, 150, 350, 450}},
      {640, 480, SizeMode::tooltip_icon, 50, {200, 120, 440, 360}},
      {800, 400, SizeMode::unchanged, 50, {400, 200, 400, 200}},
      // Fractions are cut toward zero: 333 * 0.125 = 41.625, 101 * 0.125 = 12.625.
      {333, 101, SizeMode::unchanged, 12.5, {41, 12, 292, 89}},
      // A target square: 0.9 * 101 = 90.9 wide, left (333 - 90.9) / 2 = 121.05, right 211.95.
      {333, 101, SizeMode::desktop_icon, 10, {121, 5, 211, 95}},
      // A portrait image keeps its full width before the shrink.
      {100, 300, SizeMode::ui_icon, 20, {10, 110, 90, 190}},
  };
  for (const CropCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " +
                 std::string(size_mode_label(c.mode)) + " " + std::to_string(c.crop));
    const std::optional<Box> box = crop_rule(c.w, c.h, c.crop, c.mode);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(*box, c.box);
  }
}

TEST(ImagingCropRule, NoCropAtZeroNegativeOrNaN) {
  // NaN compares false with everything, so it must end up on the "no crop" side of the test for a
  // positive amount.
  for (double crop : {0.0, -0.0, -1.0, -50.0, std::numeric_limits<double>::quiet_NaN()}) {
    for (const auto& entry : SIZE_MAP) {
      EXPECT_EQ(crop_rule(800, 400, crop, entry.mode), std::nullopt) << crop << " " << entry.name;
    }
  }
}

TEST(ImagingCropRule, UnchangedAtFiftyKeepsNoPixel) {
  const std::optional<Box> box = crop_rule(800, 400, 50, SizeMode::unchanged);
  ASSERT_TRUE(box.has_value());
  EXPECT_TRUE(box->empty());
  // Close to 50 the box is nearly empty but still valid.
  const std::optional<Box> almost = crop_rule(800, 400, 49.9, SizeMode::unchanged);
  ASSERT_TRUE(almost.has_value());
  // 800 * 0.499 = 399.2 is cut to 399, so 399 to 401 remains; 400 * 0.499 = 199.6 gives 199 to
  // 201.
  EXPECT_EQ(almost->width(), 2);
  EXPECT_EQ(almost->height(), 2);
}

TEST(ImagingCropRule, AbsurdAmountsGiveEmptyBoxesNotOverflow) {
  // Converting a double beyond the range of int is undefined in C++, so such amounts have to be
  // limited before the conversion.
  for (double crop : {100.0, 250.0, 1e300, std::numeric_limits<double>::infinity()}) {
    for (const auto& entry : SIZE_MAP) {
      const std::optional<Box> box = crop_rule(800, 400, crop, entry.mode);
      ASSERT_TRUE(box.has_value());
      EXPECT_TRUE(box->empty()) << crop << " " << entry.name;
    }
  }
}

}  // namespace
}  // namespace glimmora::imaging
