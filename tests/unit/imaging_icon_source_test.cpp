// Every size of a set from the best picture there is: raster sets fitted from the processed
// picture at its own resolution, vector sets rendered at each size.
#include "glimmora/imaging/icon_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/png.h"
#include "glimmora/imaging/svg.h"
#include "glimmora/imaging/threads.h"
#include "glimmora/veskel.h"
#include "imaging_support.h"
#include "tests/support/plain_icon_source.h"

namespace glimmora::imaging {
namespace {

using fixtures::grid_doc;
using fixtures::plain_icon_square;
using fixtures::plain_processed_picture;
using fixtures::svg_doc;
using testing::make_image;
using testing::pixel_at;
using testing::Rgba;
using testing::TempDir;
using testing::write_bytes;

// Mean absolute difference per channel (alpha included); pixels both images leave fully
// transparent count as equal whatever colour they carry.
double mean_difference(const Image& a, const Image& b) {
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  if (a.width() != b.width() || a.height() != b.height()) {
    return 255.0;
  }
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const std::uint8_t* p = a.pixel(x, y);
      const std::uint8_t* q = b.pixel(x, y);
      if (p[3] == 0 && q[3] == 0) {
        continue;
      }
      for (int c = 0; c < 4; ++c) {
        sum += std::abs(int(p[c]) - int(q[c]));
      }
    }
  }
  return sum / (4.0 * a.width() * a.height());
}

// The share of pixels whose alpha is neither nearly 0 nor nearly 255: what blur leaves behind
// in a picture of hard-edged, pixel-aligned lines.
double blurred_share(const Image& img) {
  int soft = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const int a = img.pixel(x, y)[3];
      soft += a > 16 && a < 239 ? 1 : 0;
    }
  }
  return double(soft) / (img.width() * img.height());
}

Image noisy_logo(int w, int h) {
  return make_image(w, h, [w, h](int x, int y) {
    const double dx = x - w / 2.0;
    const double dy = y - h / 2.3;
    if (dx * dx / (w * w / 9.0) + dy * dy / (h * h / 12.0) > 1.0) {
      return Rgba{255, 255, 255, 255};
    }
    return Rgba{static_cast<std::uint8_t>(30 + (x * 7 + y * 3) % 180),
                static_cast<std::uint8_t>((x * y) % 200), static_cast<std::uint8_t>(90 + y % 100),
                255};
  });
}

class IconSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { init_imaging("unit_tests"); }
  TempDir dir;
};

// The fast source fits some sides from a larger fit instead of the full picture; it stays within
// two levels of fitting each side straight from the processed picture, even for pixel noise,
// the worst case for a two-step reduction.
TEST_F(IconSourceTest, RasterSidesMatchThePlainFitFromTheProcessedPicture) {
  const Image pictures[] = {noisy_logo(1200, 800), noisy_logo(97, 211), noisy_logo(300, 100)};
  const IconSettings settings[] = {
      {0.0, SizeMode::desktop_icon, std::nullopt, {}},
      {10.0, SizeMode::unchanged, 30.0, {}},
      {5.0, SizeMode::ui_icon, std::nullopt, {Background::border, Edges::hard}},
      {0.0, SizeMode::tooltip_icon, 60.0, {Background::border, Edges::smooth}},
  };
  // Large sides first, so that the small ones can come from them; then one in between.
  const int sides[] = {1024, 512, 256, 128, 48, 32, 16, 180, 289, 24};
  for (const Image& picture : pictures) {
    for (const IconSettings& s : settings) {
      SCOPED_TRACE(std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + " " +
                   std::string(size_mode_label(s.size_mode)) + " crop " +
                   std::to_string(s.crop_percent));
      const auto source = IconSource::from_picture(picture, s);
      const Image processed = plain_processed_picture(picture, s);
      EXPECT_EQ(source->longer_side(), std::max(processed.width(), processed.height()));
      for (const int side : sides) {
        const Image fast = source->square(side);
        const Image plain = plain_icon_square(picture, s, side);
        EXPECT_LE(mean_difference(fast, plain), 2.0) << side;
        // Asked again, the same side is the same picture.
        EXPECT_EQ(source->square(side).buffer(), fast.buffer()) << side;
      }
    }
  }
}

// A 512 px source gives its 512 px hicolor entry from itself, not enlarged from the 256 px icon.
TEST_F(IconSourceTest, RasterSetComesFromTheFullResolutionPicture) {
  const Image picture = make_image(512, 512, [](int x, int y) {
    const int dx = x - 256;
    const int dy = y - 250;
    const bool ring = dx * dx + dy * dy <= 240 * 240 && dx * dx + dy * dy >= 100 * 100;
    return ring ? Rgba{static_cast<std::uint8_t>(x / 2), 40, static_cast<std::uint8_t>(y / 2), 255}
                : Rgba{255, 255, 255, 255};
  });
  write_bytes(dir / "ring.png", encode_png(picture));
  ErrorHandler reporter;
  VeskelProcessor proc(reporter);
  ASSERT_TRUE(proc.load_image((dir / "ring.png").string()));
  (void)proc.process(0.0, SizeMode::desktop_icon);
  const auto written = proc.export_icon_set(IconSet::hicolor, {dir.path(), "ring"});
  ASSERT_TRUE(written.has_value());
  const IconSettings s{0.0, SizeMode::desktop_icon, std::nullopt, {}};
  const Image trimmed = plain_processed_picture(picture, s);
  ASSERT_EQ(std::max(trimmed.width(), trimmed.height()), 481);
  EXPECT_EQ(written->longer_side, 481);
  EXPECT_EQ(written->enlarged_sizes, std::vector<int>{512});
  const Image entry = decode_file((dir / "hicolor/512x512/apps/ring.png").string());
  EXPECT_TRUE(testing::same_pixels(entry, fit_and_pad(trimmed, Size{512, 512})));
  // The old way, the 256 px icon enlarged, is visibly further from it.
  const Image enlarged = fit_and_pad(*proc.processed_image(), Size{512, 512});
  EXPECT_GT(mean_difference(enlarged, entry), 1.0);
  // An entry the source is larger than is fitted from the source.
  const Image small = decode_file((dir / "hicolor/256x256/apps/ring.png").string());
  EXPECT_LE(mean_difference(small, fit_and_pad(trimmed, Size{256, 256})), 1.0);
}

TEST_F(IconSourceTest, VectorSetsAreRenderedAtEachSize) {
  const struct {
    std::string name;
    std::string doc;
    IconSettings settings;
    Rgba centre_16;          // the 16 px entry's centre pixel
    Rgba corner_16;          // its top-left pixel
    bool crisp_16;           // whether the 16 px entry is made of whole pixels
    bool blurred_from_icon;  // whether fitting the 256 px icon to 16 px blurs it
    int centre_x = 8;        // where the "centre" pixel is read, on row 8
  } cases[] = {
      {"disc on white",
       svg_doc(100, 60,
               "<rect width=\"100\" height=\"60\" fill=\"white\"/>"
               "<circle cx=\"50\" cy=\"30\" r=\"25\" fill=\"#1040c0\"/>"),
       {0.0, SizeMode::desktop_icon, std::nullopt, {}},
       {0x10, 0x40, 0xc0, 255},
       {0, 0, 0, 0},
       false,
       false},
      // Opaque white inside a transparent logo: the removal of all near-white takes it, the
      // removal of the background connected to the border keeps it.
      {"logo with white inside, all",
       svg_doc(40, 40,
               "<rect x=\"4\" y=\"4\" width=\"32\" height=\"32\" fill=\"#c02020\"/>"
               "<rect x=\"14\" y=\"14\" width=\"12\" height=\"12\" fill=\"white\"/>"),
       {0.0, SizeMode::desktop_icon, std::nullopt, {}},
       {255, 255, 255, 0},
       {0xc0, 0x20, 0x20, 255},
       true,
       false},
      {"logo with white inside, border",
       svg_doc(40, 40,
               "<rect x=\"4\" y=\"4\" width=\"32\" height=\"32\" fill=\"#c02020\"/>"
               "<rect x=\"14\" y=\"14\" width=\"12\" height=\"12\" fill=\"white\"/>"),
       {0.0, SizeMode::desktop_icon, std::nullopt, {Background::border, Edges::hard}},
       {255, 255, 255, 255},
       {0xc0, 0x20, 0x20, 255},
       true,
       false},
      // 13 units wide once trimmed: centred at 16 px its lines fall on columns 1, 3, ... 13.
      {"1 px grid",
       grid_doc(),
       {0.0, SizeMode::desktop_icon, std::nullopt, {}},
       {0, 0, 0, 255},
       {0, 0, 0, 0},
       true,
       true,
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(dir / "doc.svg", std::vector<std::uint8_t>(c.doc.begin(), c.doc.end()));
    ErrorHandler reporter;
    VeskelProcessor proc(reporter);
    ASSERT_TRUE(proc.load_image((dir / "doc.svg").string()));
    const Image icon = proc.process(c.settings.crop_percent, c.settings.size_mode,
                                    c.settings.tolerance, c.settings.removal);
    const auto written = proc.export_icon_set(IconSet::hicolor, {dir.path(), "doc"});
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->enlarged_sizes.empty());
    const Image entry = decode_file((dir / "hicolor/16x16/apps/doc.png").string());
    ASSERT_EQ(entry.width(), 16);
    const Rgba centre = pixel_at(entry, c.centre_x, 8);
    const Rgba corner = pixel_at(entry, 0, 0);
    EXPECT_EQ(centre[3], c.centre_16[3]) << testing::describe(centre);
    if (c.centre_16[3] != 0) {
      EXPECT_LE(std::abs(centre[0] - c.centre_16[0]) + std::abs(centre[2] - c.centre_16[2]), 4)
          << testing::describe(centre);
    }
    EXPECT_EQ(corner[3], c.corner_16[3]) << testing::describe(corner);
    if (c.crisp_16) {
      EXPECT_EQ(blurred_share(entry), 0.0);
    }
    if (c.blurred_from_icon) {
      // Fitted from the 256 px icon instead, the same entry is blurred.
      EXPECT_GT(blurred_share(fit_and_pad(icon, Size{16, 16})), 0.1);
    }
    // Every entry of the three-file export is rendered too: its 24 px file matches the set's.
    const auto files = proc.save_all_sizes_to({dir.path(), "doc"});
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(testing::same_pixels(decode_file((*files)[2]),
                                     decode_file((dir / "hicolor/24x24/apps/doc.png").string())));
  }
}

// A square document that fills its canvas: its small entries are the renderer's own drawing at
// that size, as sharp as librsvg draws it.
TEST_F(IconSourceTest, FullCanvasVectorMatchesTheRendererAtEachSize) {
  std::string body = "<rect width=\"32\" height=\"32\" fill=\"#203080\"/>";
  for (int i = 0; i < 32; i += 4) {
    body += "<rect x=\"" + std::to_string(i) + "\" y=\"" + std::to_string((i * 3) % 29) +
            "\" width=\"2\" height=\"3\" fill=\"#f0a000\"/>";
  }
  body += "<circle cx=\"16\" cy=\"16\" r=\"9.5\" fill=\"#10a040\" fill-opacity=\"0.7\"/>";
  const std::string doc = svg_doc(32, 32, body);
  write_bytes(dir / "full.svg", std::vector<std::uint8_t>(doc.begin(), doc.end()));
  const Picture picture = decode_picture((dir / "full.svg").string());
  ASSERT_TRUE(picture.vector.has_value());
  const struct {
    int rotations;
    bool mirror;
  } turns[] = {{0, false}, {1, false}, {3, true}};
  for (const auto& t : turns) {
    ErrorHandler reporter;
    VeskelProcessor proc(reporter);
    ASSERT_TRUE(proc.load_image((dir / "full.svg").string()));
    std::vector<Turn> applied;
    for (int r = 0; r < t.rotations; ++r) {
      proc.rotate_90();
      applied.push_back(Turn::rotate_90);
    }
    if (t.mirror) {
      proc.flip_horizontal();
      applied.push_back(Turn::flip_horizontal);
    }
    (void)proc.process(0.0, SizeMode::desktop_icon);
    const auto source = proc.icon_source();
    ASSERT_TRUE(source);
    for (const int side : {16, 24, 32, 48}) {
      const Image reference = apply_turns(
          render_vector(*picture.vector, scale_for_side(*picture.vector, side)), applied);
      EXPECT_LE(mean_difference(source->square(side), reference), 2.0)
          << side << " px, " << t.rotations << " turns";
    }
  }
}

// Preparing a source makes its squares (in order for a raster picture, side by side for a
// vector one) and encodes its PNG files on several threads: each side's file holds that side's
// square, as a source asked one side at a time (largest first) makes it, whatever order the
// sides are listed in and however often.
TEST_F(IconSourceTest, PreparedFilesHoldTheSquaresOfTheirSides) {
  const Image picture = noisy_logo(900, 700);
  const IconSettings settings{0.0, SizeMode::desktop_icon, std::nullopt, {}};
  const std::string doc =
      svg_doc(40, 30,
              "<rect x=\"3\" y=\"2\" width=\"30\" height=\"25\" fill=\"#2050a0\"/>"
              "<circle cx=\"20\" cy=\"15\" r=\"9\" fill=\"white\"/>");
  write_bytes(dir / "doc.svg", std::vector<std::uint8_t>(doc.begin(), doc.end()));
  ErrorHandler reporter;
  std::vector<std::unique_ptr<VeskelProcessor>> processors;
  const std::function<std::shared_ptr<IconSource>()> sources[] = {
      [&] { return IconSource::from_picture(picture, settings); },
      [&] {
        processors.push_back(std::make_unique<VeskelProcessor>(reporter));
        EXPECT_TRUE(processors.back()->load_image((dir / "doc.svg").string()));
        (void)processors.back()->process(0.0, SizeMode::desktop_icon);
        return processors.back()->icon_source();
      },
  };
  const std::vector<int> sides = {1024, 512, 289, 256, 192, 180, 128, 64, 48, 32, 16};
  for (const auto& make_source : sources) {
    const auto one_by_one = make_source();
    const auto prepared = make_source();
    ASSERT_TRUE(one_by_one && prepared);
    SCOPED_TRACE(one_by_one->longer_side() == 0 ? "vector" : "raster");
    for (const int side : sides) {
      (void)one_by_one->square(side);
    }
    prepared->prepare({128, 16, 289}, {16, 512, 48, 1024, 256, 32, 512, 192, 180, 64, 16});
    for (const int side : sides) {
      SCOPED_TRACE(side);
      const std::vector<std::uint8_t> png = prepared->png(side);
      EXPECT_EQ(png, encode_png(one_by_one->square(side)));
      const std::filesystem::path file = dir / (std::to_string(side) + ".png");
      write_bytes(file, png);
      EXPECT_EQ(mean_difference(decode_file(file.string()), one_by_one->square(side)), 0.0);
    }
  }
}

TEST(ImagingRunJobs, RunsEachJobOnceAndPassesOnAFailure) {
  std::vector<std::atomic<int>> runs(64);
  run_jobs(runs.size(), [&runs](std::size_t i) { ++runs[i]; });
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].load(), 1) << i;
  }
  // The other jobs still run; the failure reaches the caller once they are done.
  std::atomic<int> done{0};
  EXPECT_THROW(run_jobs(20,
                        [&done](std::size_t i) {
                          if (i == 3) {
                            throw std::runtime_error("job 3 failed");
                          }
                          ++done;
                        }),
               std::runtime_error);
  EXPECT_EQ(done.load(), 19);
  run_jobs(0, [](std::size_t) { FAIL() << "no job to run"; });
}

}  // namespace
}  // namespace glimmora::imaging
