/*
 * Checks how a picture is framed with a margin and a plate, and how that framing carries over into
 * the icon sets of each platform. Flat red pictures go in, and the results are measured by colour:
 * subject_box finds the extent of whatever is neither too transparent nor exactly the plate
 * colour. The platform tests get their files in memory, look them up by path or by container
 * entry, and turn the PNG bytes back into pixels with decode_png before measuring. Each test
 * builds its own framing and source, so they can run in any order.
 */
#include "glimmora/imaging/framing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "glimmora/imaging/icon_set.h"
#include "glimmora/imaging/icon_source.h"
#include "glimmora/imaging/pipeline.h"
#include "imaging_support.h"

namespace glimmora::imaging {
namespace {

using testing::Rgba;
using testing::solid;

// The box of the pixels whose alpha is at least `min_alpha` and whose colour is not `plate`.
std::optional<Box> subject_box(const Image& img, const Rgb& plate, int min_alpha = 128) {
  // Stays empty when no pixel qualifies, so callers that read the box assert on it first. Right
  // and bottom are exclusive: a single pixel at (5, 7) gives {5, 7, 6, 8}.
  std::optional<Box> box;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const std::uint8_t* p = img.pixel(x, y);
      // The colour match is exact, so an anti-aliased pixel that blends subject and plate counts
      // as subject and widens the box.
      const bool on_plate = p[0] == plate[0] && p[1] == plate[1] && p[2] == plate[2];
      if (p[3] < min_alpha || on_plate) {
        continue;
      }
      if (!box) {
        box = Box{x, y, x + 1, y + 1};
      }
      box = Box{std::min(box->left, x), std::min(box->top, y), std::max(box->right, x + 1),
                std::max(box->bottom, y + 1)};
    }
  }
  return box;
}

// A PNG file's pixels, as RGBA.
Image decode_png(const std::vector<std::uint8_t>& bytes) {
  // libvips does not copy this buffer and may read it only when pixels are needed, so `bytes` has
  // to outlive the conversion in the return statement.
  vips::VImage v = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
  // A PNG without an alpha channel decodes to three bands; the added band of 255 lets callers read
  // index 3 on every pixel, and such a file counts as opaque.
  if (v.bands() == 3) {
    v = v.bandjoin(255);
  }
  return testing::from_vips(v.cast(VIPS_FORMAT_UCHAR));
}

bool opaque(const Image& img) {
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      if (img.pixel(x, y)[3] != 255) {
        return false;
      }
    }
  }
  return true;
}

constexpr Rgb kNavy = {0x20, 0x30, 0x60};
const Rgba kRed{220, 30, 30, 255};

TEST(ImagingFraming, MarginKeepsTheSubjectInsideItsShareOfTheSquare) {
  // A red picture fills the whole 256 px icon without a margin; each margin takes its per cent
  // of the side off every edge.
  const struct {
    double margin;
    Box box;
  } cases[] = {
      {0, {0, 0, 256, 256}},
      {10, {26, 26, 230, 230}},  // 25.6 px rounds to 26 on each side
      {40, {102, 102, 154, 154}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.margin);
    // With no crop and a picture that is red up to its border, the margin alone decides where the
    // subject ends. For 40 per cent, 102.4 px rounds to 102 and 256 - 102 = 154.
    IconSettings settings(0.0, SizeMode::desktop_icon);
    settings.framing.margin_percent = c.margin;
    const Image icon = make_icon(solid(300, 300, kRed), settings);
    ASSERT_EQ(icon.width(), 256);
    ASSERT_EQ(icon.height(), 256);
    EXPECT_EQ(subject_box(icon, {0, 0, 0}), c.box);
    // Nothing but the subject: the margin is fully transparent without a plate.
    EXPECT_EQ(subject_box(icon, {0, 0, 0}, 1), c.box);
  }
}

TEST(ImagingFraming, EachPlateCoversCentreEdgeAndCornerAsItsShapeDoes) {
  constexpr int side = 200;
  const struct {
    PlateShape shape;
    double centre, edge_middle, corner;
  } cases[] = {
      {PlateShape::none, 0, 0, 0},
      {PlateShape::square, 1, 1, 1},
      {PlateShape::rounded, 1, 1, 0},
      {PlateShape::circle, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(to_string(c.shape)));
    // The comparisons are exact, so pixels well inside a shape must give precisely 1 and those
    // outside precisely 0. The edge sample is on row 3: in a circle of radius 100 its pixel centre
    // is 96.5 from the middle, clear of the partly covered outline.
    EXPECT_EQ(plate_coverage(c.shape, side, side / 2, side / 2), c.centre);
    EXPECT_EQ(plate_coverage(c.shape, side, side / 2, 3), c.edge_middle);
    EXPECT_EQ(plate_coverage(c.shape, side, 0, 0), c.corner);
  }
  // The rounded square reaches further into its corners than the circle, and its edge is
  // anti-aliased: pixels on the outline are partly covered.
  const int diagonal = static_cast<int>(side / 2 * (1 - 1 / std::numbers::sqrt2)) + 2;
  // A circle of radius 100 crosses the diagonal at 100 * (1 - 0.7071) = 29.3, which makes
  // `diagonal` 31. Pixel (27, 27) has its centre about 102.5 from the middle, just beyond that
  // radius.
  EXPECT_EQ(plate_coverage(PlateShape::rounded, side, diagonal, diagonal), 1.0);
  EXPECT_EQ(plate_coverage(PlateShape::circle, side, diagonal - 4, diagonal - 4), 0.0);
  for (const PlateShape shape : {PlateShape::rounded, PlateShape::circle}) {
    // Only the top-left quarter is scanned. A shape with hard edges would leave this count at 0,
    // and the test asks for more than 200 / 4 = 50.
    int partial = 0;
    for (int y = 0; y < side / 2; ++y) {
      for (int x = 0; x < side / 2; ++x) {
        const double c = plate_coverage(shape, side, x, y);
        partial += c > 0.05 && c < 0.95 ? 1 : 0;
      }
    }
    // About one pixel in width along a quarter of the outline, which is over 100 px long.
    EXPECT_GT(partial, side / 4) << to_string(shape);
  }
}

TEST(ImagingFraming, PlateIsDrawnInItsColourBehindTheSubject) {
  Framing framing;
  framing.plate = PlateShape::circle;
  framing.plate_colour = kNavy;
  // A 20 per cent margin on a 100 px side leaves rows 20 to 79 for the subject. Pixel (50, 8) is
  // therefore above the subject but within the circle, while the two corners lie outside the
  // circle and must stay transparent.
  framing.margin_percent = 20;
  const Image framed = frame_square(solid(10, 10, kRed), 100, framing);
  const std::uint8_t* centre = framed.pixel(50, 50);
  EXPECT_EQ((Rgba{centre[0], centre[1], centre[2], centre[3]}), kRed);
  const std::uint8_t* plate = framed.pixel(50, 8);
  EXPECT_EQ((Rgba{plate[0], plate[1], plate[2], plate[3]}), (Rgba{0x20, 0x30, 0x60, 255}));
  EXPECT_EQ(framed.pixel(0, 0)[3], 0);
  EXPECT_EQ(framed.pixel(99, 99)[3], 0);
}

TEST(ImagingFraming, TextFormsOfShapesAndColours) {
  for (const PlateShape shape :
       {PlateShape::none, PlateShape::square, PlateShape::rounded, PlateShape::circle}) {
    EXPECT_EQ(plate_shape_from_string(to_string(shape)), shape);
  }
  EXPECT_EQ(plate_shape_from_string("oval"), std::nullopt);
  EXPECT_EQ(parse_hex_colour("#1E90ff"), (Rgb{0x1e, 0x90, 0xff}));
  EXPECT_EQ(parse_hex_colour("203060"), kNavy);
  // The leading # is optional, but exactly six hex digits must follow: these cover empty input,
  // too few and too many digits, and a character that is not a hex digit.
  for (const char* bad : {"", "#", "#12345", "#1234567", "#12345g", "red"}) {
    EXPECT_EQ(parse_hex_colour(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(hex_colour(kNavy), "#203060");
}

// The files of `set` made from a red square with `framing`, by relative path.
std::map<std::string, std::vector<std::uint8_t>> set_files(IconSet set, const Framing& framing) {
  IconSettings settings(0.0, SizeMode::desktop_icon);
  settings.framing = framing;
  const auto source = IconSource::from_picture(solid(600, 400, kRed), settings);
  std::map<std::string, std::vector<std::uint8_t>> files;
  // The loop binds to a member of the returned temporary, which keeps the whole temporary alive
  // until the loop ends; going through a function that returns a reference would not. The elements
  // are not const, so their bytes can be moved out.
  for (IconSetFile& file : make_icon_set(*source, set, "app").files) {
    files[file.relative_path.string()] = std::move(file.bytes);
  }
  return files;
}

TEST(ImagingPlatformSets, AndroidLayersKeepTheSubjectInTheSafeCircle) {
  for (const bool with_plate : {false, true}) {
    SCOPED_TRACE(with_plate ? "plate" : "no plate");
    Framing framing;
    if (with_plate) {
      framing.plate = PlateShape::rounded;
      framing.plate_colour = kNavy;
    }
    const auto files = set_files(IconSet::android, framing);
    for (const AndroidDensity& density : ANDROID_DENSITIES) {
      SCOPED_TRACE(density.name);
      const std::string folder = std::string("android/res/mipmap-") + density.name + "/";
      const Image launcher = decode_png(files.at(folder + "ic_launcher.png"));
      // quarter_pixels counts quarters of a pixel per dp, so densities such as 1.5 stay whole
      // numbers: a value of 6 gives 48 * 6 / 4 = 72 px here and 162 px for the foreground layer.
      // Multiplying before dividing keeps the fraction.
      EXPECT_EQ(launcher.width(), 48 * density.quarter_pixels / 4);
      // The foreground layer is 108 dp; every subject pixel lies within the 66 dp circle.
      const Image layer = decode_png(files.at(folder + "ic_launcher_foreground.png"));
      const int side = 108 * density.quarter_pixels / 4;
      ASSERT_EQ(layer.width(), side);
      const double safe_radius = 33.0 * density.quarter_pixels / 4;
      // A minimum alpha of 1 includes the faintest edge pixels. Since only black is ignored, navy
      // counts as subject too, so a plate drawn on this layer would widen the box.
      const std::optional<Box> box = subject_box(layer, {0, 0, 0}, 1);
      ASSERT_TRUE(box);
      // A circle is convex, so if all four corners of the box are within it, every pixel of the
      // box is. The exclusive right and bottom are the outer edges of the last pixels, which is
      // what the distance needs.
      for (const int x : {box->left, box->right}) {
        for (const int y : {box->top, box->bottom}) {
          EXPECT_LE(std::hypot(x - side / 2.0, y - side / 2.0), safe_radius);
        }
      }
      const Image round = decode_png(files.at(folder + "ic_launcher_round.png"));
      EXPECT_EQ(round.pixel(0, 0)[3], 0) << "a round icon's corner is transparent";
    }
    // The background colour is the plate's, else white; the Play Store icon is opaque.
    const std::string colour(files.at("android/res/values/ic_launcher_background.xml").begin(),
                             files.at("android/res/values/ic_launcher_background.xml").end());
    EXPECT_NE(colour.find(with_plate ? "#203060" : "#ffffff"), std::string::npos) << colour;
    const Image store = decode_png(files.at("android/playstore-icon.png"));
    EXPECT_EQ(store.width(), PLAY_STORE_SIZE);
    EXPECT_TRUE(opaque(store));
    const std::string adaptive(files.at("android/res/mipmap-anydpi-v26/ic_launcher.xml").begin(),
                               files.at("android/res/mipmap-anydpi-v26/ic_launcher.xml").end());
    EXPECT_NE(adaptive.find("@mipmap/ic_launcher_foreground"), std::string::npos);
    EXPECT_NE(adaptive.find("@color/ic_launcher_background"), std::string::npos);
  }
}

TEST(ImagingPlatformSets, IosCatalogueNamesEveryFileAndEveryFileIsOpaque) {
  Framing framing;
  framing.plate = PlateShape::square;
  framing.plate_colour = kNavy;
  const auto files = set_files(IconSet::ios, framing);
  const std::string json(files.at("ios/AppIcon.appiconset/Contents.json").begin(),
                         files.at("ios/AppIcon.appiconset/Contents.json").end());
  // Every filename Contents.json names is in the set at the pixels its size and scale give.
  const std::regex entry(
      R"re("filename" : "([^"]+)",\s*"idiom" : "([^"]+)",\s*(?:"platform" : "ios",\s*)?)re"
      R"re((?:"scale" : "(\d)x",\s*)?"size" : "([\d.]+)x[\d.]+")re");
  // Being a set, this counts a picture once even if several catalogue entries share it, which the
  // comparison with the number of files relies on.
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), entry);
       it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    // The scale is optional in an entry and counts as 1 when absent; std::stoi on the empty group
    // would throw.
    const int scale = (*it)[3].matched ? std::stoi((*it)[3]) : 1;
    // Sizes in points may have a fraction, so they are read as double and rounded only after
    // scaling: 83.5 at scale 2 gives 167 px.
    const double points = std::stod((*it)[4]);
    named.insert(name);
    SCOPED_TRACE(name);
    const auto file = files.find("ios/AppIcon.appiconset/" + name);
    ASSERT_NE(file, files.end());
    const Image img = decode_png(file->second);
    EXPECT_EQ(img.width(), static_cast<int>(std::lround(points * scale)));
    EXPECT_TRUE(opaque(img));
  }
  // If the pattern matched nothing, the loop would check nothing; a name that must be present
  // rules that out.
  EXPECT_TRUE(named.contains("Icon-1024.png"));
  // The one extra file is Contents.json itself.
  EXPECT_EQ(named.size() + 1, files.size()) << "every image is named, and nothing else is there";
}

TEST(ImagingPlatformSets, OpaqueWebIconsTakeThePlateColourAndTheSafeZone) {
  for (const bool with_plate : {false, true}) {
    SCOPED_TRACE(with_plate ? "plate" : "no plate");
    Framing framing;
    if (with_plate) {
      framing.plate = PlateShape::circle;
      framing.plate_colour = kNavy;
    }
    const Rgb backdrop = with_plate ? kNavy : WHITE_RGB;
    const auto files = set_files(IconSet::web, framing);
    const Image maskable = decode_png(files.at("web/icon-maskable-512.png"));
    EXPECT_TRUE(opaque(maskable));
    // A circle leaves the corner uncovered, so the colour read here has to come from filling the
    // whole square with the backdrop, not from the plate's shape.
    const std::uint8_t* corner = maskable.pixel(0, 0);
    EXPECT_EQ((Rgb{corner[0], corner[1], corner[2]}), backdrop);
    // The subject lies within the central circle of 80 % of the side.
    const std::optional<Box> box = subject_box(maskable, backdrop);
    ASSERT_TRUE(box);
    // The radius is 204.8 px, so a centred square subject could be at most 204.8 * sqrt(2) = 289
    // px wide.
    const double r = 0.4 * 512;
    EXPECT_LE(std::hypot(box->left - 256.0, box->top - 256.0), r);
    EXPECT_LE(std::hypot(box->right - 256.0, box->bottom - 256.0), r);
    EXPECT_TRUE(opaque(decode_png(files.at("web/apple-touch-icon.png"))));
  }
}

TEST(ImagingPlatformSets, MacosPlateSitsOnApplesGrid) {
  Framing framing;
  framing.plate = PlateShape::square;
  framing.plate_colour = kNavy;
  IconSettings settings(0.0, SizeMode::desktop_icon);
  settings.framing = framing;
  const auto source = IconSource::from_picture(solid(300, 300, kRed), settings);
  const IconSetFiles set = make_icon_set(*source, IconSet::macos, "app");
  ASSERT_EQ(set.files.size(), 1u);
  // The 1024 px entry (ic10) holds the 824 px plate centred: 100 px free on each side.
  const std::vector<std::uint8_t>& icns = set.files[0].bytes;
  const std::string marker = "ic10";
  const auto at = std::search(icns.begin(), icns.end(), marker.begin(), marker.end());
  ASSERT_NE(at, icns.end());
  const std::size_t start = static_cast<std::size_t>(at - icns.begin());
  // An entry is a four-byte type, a four-byte big-endian length and then the data. Widening each
  // byte before the shift keeps a high first byte from overflowing int.
  const std::uint32_t length = std::uint32_t{icns[start + 4]} << 24 |
                               std::uint32_t{icns[start + 5]} << 16 |
                               std::uint32_t{icns[start + 6]} << 8 | icns[start + 7];
  // The length includes the eight header bytes, so the PNG runs from start + 8 to start + length.
  const Image entry = decode_png(
      std::vector<std::uint8_t>(icns.begin() + start + 8, icns.begin() + start + length));
  ASSERT_EQ(entry.width(), 1024);
  // Only black is ignored here, so the navy plate and the red subject are measured together and
  // the box is the plate's: 924 - 100 = 824 px.
  EXPECT_EQ(subject_box(entry, {0, 0, 0}), (Box{100, 100, 924, 924}));
}

}  // namespace
}  // namespace glimmora::imaging
