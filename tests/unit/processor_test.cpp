/*
 * Checks VeskelProcessor through real PNG files: a test writes an image into a temporary folder,
 * loads it, transforms or processes it, and compares pixels, paths and messages with worked-out
 * values. The processor holds a working image, an untouched backup of it and the latest processed
 * result; transforms change the first, reset copies back the second, and saving reads the third.
 * The calls therefore have an order: load, then transform or process, then save. Failed loads and
 * writes arrive as error-box messages that the fixture records, while process throws. Export path
 * naming is also tested alone, without a processor.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "glimmora/catch_error.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/veskel.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace glimmora {
namespace {

namespace fs = std::filesystem;
using fixtures::bar_image;
using fixtures::gradient_image;

// Stands in for a real error window, so a test can read what the user would have been shown.
// Entries are title and text pairs in the order of the calls, and nothing clears them during a
// test.
struct RecordingBox : ErrorBox {
  std::vector<std::pair<std::string, std::string>> shown;
  bool show_error_box(const std::string& title, const std::string& text) override {
    shown.emplace_back(title, text);
    return true;
  }
};

class ProcessorTest : public testing::Test {
 protected:
  // proc_ already exists when this runs, since gtest builds the fixture's members first; the box
  // is attached to the handler before the test body makes its first call.
  void SetUp() override {
    imaging::init_imaging("processor_tests");
    handler_.set_error_box(&box_);
  }

  // The content is PNG whatever extension the name has, which lets a test store a valid image as
  // "picture.data". The returned string is the exact path that later comparisons use.
  std::string write_png(const std::string& name, const Image& img) {
    const fs::path path = dir_ / name;
    write_file_atomically(path, imaging::encode_png(img));
    return path.string();
  }

  // Declaration order matters here: proc_ is built from handler_, so handler_ must come before it.
  // Members are destroyed in reverse, so box_ outlives the handler that holds a pointer to it, and
  // the folder object goes last.
  fixtures::TempDir dir_{"glimmora-processor"};
  RecordingBox box_;
  ErrorHandler handler_;
  VeskelProcessor proc_{handler_};
};

TEST_F(ProcessorTest, OperationsWithoutAnImageReturnFalseSilently) {
  EXPECT_FALSE(proc_.reset_to_original());
  EXPECT_FALSE(proc_.rotate_90());
  EXPECT_FALSE(proc_.flip_horizontal());
  EXPECT_FALSE(proc_.flip_vertical());
  EXPECT_FALSE(proc_._calculate_crop_dimensions(10, SizeMode::unchanged).has_value());
  EXPECT_FALSE(proc_.save_all_sizes("/tmp/x.png").has_value());
  EXPECT_FALSE(proc_.save_single(dir_ / "nothing.png"));
  EXPECT_FALSE(fs::exists(dir_ / "nothing.png"));
  // Checked once at the end, this covers all the calls above: having no image is answered by the
  // return value alone, without a message.
  EXPECT_TRUE(box_.shown.empty());
}

TEST_F(ProcessorTest, LoadFillsTheSlotsAndKeepsThePathAsGiven) {
  const Image img = gradient_image(30, 20);
  const std::string path = write_png("photo.png", img);
  ASSERT_TRUE(proc_.load_image(path));
  ASSERT_TRUE(proc_.original_image().has_value());
  EXPECT_EQ(proc_.original_image()->to_vector(), img.to_vector());
  EXPECT_EQ(proc_.original_backup()->to_vector(), img.to_vector());
  EXPECT_FALSE(proc_.processed_image().has_value());
  EXPECT_EQ(proc_.original_path(), path);
}

TEST_F(ProcessorTest, FourQuarterTurnsAndResetGiveBackTheLoadedPixels) {
  const Image img = gradient_image(30, 20);
  ASSERT_TRUE(proc_.load_image(write_png("g.png", img)));
  ASSERT_TRUE(proc_.rotate_90());
  // The 30 x 20 image becomes 20 x 30 after one turn, so width and height swap; three more turns
  // complete the circle and must restore the exact pixels.
  EXPECT_EQ(proc_.original_image()->width(), 20);
  EXPECT_EQ(proc_.original_image()->height(), 30);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(proc_.rotate_90());
  }
  EXPECT_EQ(proc_.original_image()->to_vector(), img.to_vector());

  // Mirror, quarter turn and mirror on the other axis add up to a single quarter turn, so the
  // working image really differs from the loaded one before the reset. The backup must not have
  // followed any of these steps.
  ASSERT_TRUE(proc_.flip_horizontal());
  ASSERT_TRUE(proc_.rotate_90());
  ASSERT_TRUE(proc_.flip_vertical());
  EXPECT_NE(proc_.original_image()->to_vector(), img.to_vector());
  EXPECT_EQ(proc_.original_backup()->to_vector(), img.to_vector());
  ASSERT_TRUE(proc_.reset_to_original());
  EXPECT_EQ(proc_.original_image()->to_vector(), img.to_vector());
}

TEST_F(ProcessorTest, TransformsAndResetClearTheProcessedImage) {
  ASSERT_TRUE(proc_.load_image(write_png("bar.png", bar_image())));
  // These four share one signature, so a list of member pointers can drive them. A new result is
  // made in every round because the operation before has just cleared it; without that, the later
  // rounds would prove nothing.
  for (auto op : {&VeskelProcessor::rotate_90, &VeskelProcessor::flip_horizontal,
                  &VeskelProcessor::flip_vertical, &VeskelProcessor::reset_to_original}) {
    (void)proc_.process(0, SizeMode::desktop_icon, std::nullopt);
    ASSERT_TRUE(proc_.processed_image().has_value());
    ASSERT_TRUE((proc_.*op)());
    EXPECT_FALSE(proc_.processed_image().has_value());
  }
}

TEST_F(ProcessorTest, FailedLoadReportsAndKeepsTheEarlierImage) {
  const Image img = gradient_image(12, 9);
  const std::string good = write_png("good.png", img);
  ASSERT_TRUE(proc_.load_image(good));
  // Turning the 12 x 9 image makes the working image 9 wide while the backup stays 12 wide. The
  // checks at the end can then tell a kept working image from one that was reloaded or reset.
  ASSERT_TRUE(proc_.rotate_90());
  { std::ofstream(dir_ / "notes.png") << "not an image at all"; }
  fs::create_directory(dir_ / "folder.png");
  // Three different ways to fail: no such file, a file whose content is not an image, and a folder
  // with an image's name.
  const std::string bad_paths[] = {(dir_ / "missing.png").string(), (dir_ / "notes.png").string(),
                                   (dir_ / "folder.png").string()};
  for (const std::string& bad : bad_paths) {
    EXPECT_FALSE(proc_.load_image(bad)) << bad;
    ASSERT_FALSE(box_.shown.empty());
    EXPECT_EQ(box_.shown.back().first, "Load Failed");
    // The list keeps earlier messages, so the path inside the text is what ties the last entry to
    // this particular load.
    EXPECT_TRUE(box_.shown.back().second.starts_with("Cannot open image:\n" + bad + "\n\n"))
        << box_.shown.back().second;
  }
  EXPECT_EQ(proc_.original_path(), good);
  EXPECT_EQ(proc_.original_image()->width(), 9);  // still the turned image
  EXPECT_EQ(proc_.original_backup()->to_vector(), img.to_vector());
}

TEST_F(ProcessorTest, AFileWithAnUnlistedExtensionLoadsByItsContent) {
  const Image img = gradient_image(5, 4);
  const std::string path = write_png("picture.data", img);
  ASSERT_TRUE(proc_.load_image(path));
  EXPECT_EQ(proc_.original_image()->to_vector(), img.to_vector());
}

TEST_F(ProcessorTest, CropDimensionsFollowTheWorkingImage) {
  ASSERT_TRUE(proc_.load_image(write_png("g.png", gradient_image(80, 40))));
  // Without a target size, 10 percent comes off every edge: 8 columns left and right and 4 rows
  // top and bottom, leaving 64 x 32.
  EXPECT_EQ(proc_._calculate_crop_dimensions(10, SizeMode::unchanged), (Box{8, 4, 72, 36}));
  // For a square icon the percentage shortens the side of the centred square instead: the short
  // side 40 less 10 percent gives 36, placed at (80 - 36) / 2 = 22 and (40 - 36) / 2 = 2.
  EXPECT_EQ(proc_._calculate_crop_dimensions(10, SizeMode::desktop_icon), (Box{22, 2, 58, 38}));
  // Zero percent gives no box at all rather than one that covers the whole image.
  EXPECT_FALSE(proc_._calculate_crop_dimensions(0, SizeMode::desktop_icon).has_value());
  EXPECT_FALSE(VeskelProcessor::_get_target_size(SizeMode::unchanged).has_value());
  EXPECT_EQ(VeskelProcessor::_get_target_size(SizeMode::ui_icon), (Size{48, 48}));
}

TEST_F(ProcessorTest, ProcessWithoutAnImageFailsWithNoImageLoaded) {
  try {
    (void)proc_.process();
    // FAIL records the failure and returns from the test; it does not throw, so the handler below
    // cannot swallow it. The try block is used because the message text is checked too.
    FAIL() << "process ran without an image";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "No image loaded");
  }
  EXPECT_FALSE(proc_.processed_image().has_value());
}

TEST_F(ProcessorTest, ProcessPassesTheRemovalOptionsToThePipeline) {
  // A white page with a faint outline on white: only "border" keeps the page.
  const Image page = fixtures::make_image(40, 30, [](int x, int y) {
    // The page is 30 x 20 pixels with a margin of 5 around it, and its one-pixel outline is only
    // slightly darker than white. That closed ring is what separates the white inside from the
    // white margin.
    const bool inside = x >= 5 && x < 35 && y >= 5 && y < 25;
    const bool edge = inside && (x == 5 || x == 34 || y == 5 || y == 24);
    return edge ? fixtures::Rgba{238, 238, 238, 255} : fixtures::Rgba{255, 255, 255, 255};
  });
  ASSERT_TRUE(proc_.load_image(write_png("page.png", page)));
  const RemovalOptions cases[] = {
      {},
      {Background::border, Edges::hard},
      {Background::all, Edges::smooth},
      {Background::border, Edges::smooth},
  };
  for (const RemovalOptions& removal : cases) {
    const Image icon = proc_.process(0, SizeMode::ui_icon, 42, removal);
    // Calling the pipeline directly with the same options gives the reference, so an option lost
    // or swapped on the way through process shows up as a pixel difference.
    EXPECT_EQ(icon.to_vector(),
              imaging::make_icon(page, {0, SizeMode::ui_icon, 42, removal}).to_vector());
    EXPECT_EQ(proc_.processed_image()->to_vector(), icon.to_vector());
    // The icon's centre falls inside the page. It stays opaque when removal works inwards from the
    // border and stops at the outline, and turns transparent otherwise; this guards against both
    // results above being wrong in the same way.
    EXPECT_EQ(icon.pixel(24, 24)[3], removal.background == Background::border ? 255 : 0);
  }
}

TEST_F(ProcessorTest, ProcessStoresTheIcon) {
  ASSERT_TRUE(proc_.load_image(write_png("bar.png", bar_image())));

  const Image desktop = proc_.process(0, SizeMode::desktop_icon, 42);
  EXPECT_EQ(desktop.width(), 256);
  EXPECT_EQ(desktop.height(), 256);
  // The 200 x 50 bar scaled to a width of 256 is 64 rows high, and (256 - 64) / 2 = 96 leaves
  // equal transparent bands above and below it. Opaque rows are tested as at least 250, which
  // leaves room for resampling.
  EXPECT_EQ(desktop.pixel(0, 95)[3], 0);       // above the bar: transparent
  EXPECT_GE(desktop.pixel(0, 96)[3], 250);     // the bar starts at row 96
  EXPECT_GE(desktop.pixel(255, 159)[3], 250);  // and ends at row 159
  EXPECT_EQ(desktop.pixel(0, 160)[3], 0);
  EXPECT_EQ(proc_.processed_image()->to_vector(), desktop.to_vector());

  const Image unchanged = proc_.process(0, SizeMode::unchanged, std::nullopt);
  EXPECT_EQ(unchanged.width(), 200);
  EXPECT_EQ(unchanged.height(), 50);
  EXPECT_EQ(proc_.processed_image()->to_vector(), unchanged.to_vector());
}

TEST_F(ProcessorTest, AnEmptyCropFailsAndKeepsTheSlots) {
  ASSERT_TRUE(proc_.load_image(write_png("bar.png", bar_image())));
  // This result has to be in the slot first, so that the last check can show that a failing run
  // leaves it there.
  const Image earlier = proc_.process(0, SizeMode::ui_icon, std::nullopt);
  try {
    (void)proc_.process(50, SizeMode::unchanged, std::nullopt);
    FAIL() << "an empty crop produced an image";
  } catch (const std::exception& e) {
    // Taking 50 percent from every edge of the 200 x 50 bar removes 100 + 100 columns and 25 + 25
    // rows, so nothing is left to process.
    EXPECT_NE(std::string(e.what()).find("no pixels"), std::string::npos) << e.what();
  }
  EXPECT_EQ(proc_.processed_image()->to_vector(), earlier.to_vector());
}

TEST_F(ProcessorTest, PreviewImagesAreFittedOrShownAtActualSize) {
  using enum PreviewSize;
  struct Case {
    Size source;
    PreviewSize size;
    Size shown;
  } cases[] = {
      {{930, 465}, fitted, {620, 310}}, {{621, 100}, fitted, {620, 99}},
      {{300, 200}, fitted, {300, 200}}, {{48, 48}, actual, {384, 384}},
      {{24, 24}, actual, {192, 192}},   {{256, 256}, actual, {256, 256}},
  };
  for (const Case& c : cases) {
    const Image shown = VeskelProcessor::preview_image(
        gradient_image(c.source.width, c.source.height), PREVIEW_MAX_SIZE, c.size);
    EXPECT_EQ((Size{shown.width(), shown.height()}), c.shown)
        << c.source.width << "x" << c.source.height;
  }
}

TEST_F(ProcessorTest, ExportWritesThreeFilesBesideTheSourceInTableOrder) {
  const std::string source = write_png("logo.final.png", bar_image());
  ASSERT_TRUE(proc_.load_image(source));
  // Loading alone is not enough to export, and like the empty path below it is refused without a
  // message.
  EXPECT_FALSE(proc_.save_all_sizes(source).has_value());  // nothing processed yet
  (void)proc_.process(0, SizeMode::unchanged, std::nullopt);
  EXPECT_FALSE(proc_.save_all_sizes("").has_value());
  EXPECT_TRUE(box_.shown.empty());

  const auto paths = proc_.save_all_sizes(source);
  ASSERT_TRUE(paths.has_value());
  const std::vector<std::string> expected = {(dir_ / "logo.final_desktop.ico").string(),
                                             (dir_ / "logo.final_ui.png").string(),
                                             (dir_ / "logo.final_tooltip.png").string()};
  EXPECT_EQ(*paths, expected);
  // The processed image was left at 200 x 50, so the 48 and 24 pixel squares show that the export
  // fits it to its own sizes.
  const Image ui = imaging::decode_file(expected[1]);
  const Image tooltip = imaging::decode_file(expected[2]);
  EXPECT_EQ((Size{ui.width(), ui.height()}), (Size{48, 48}));
  EXPECT_EQ((Size{tooltip.width(), tooltip.height()}), (Size{24, 24}));
  // The 200 x 50 bar becomes 48 x 12 at (0, 18) and 24 x 6 at (0, 9).
  EXPECT_EQ(ui.pixel(0, 17)[3], 0);
  EXPECT_GE(ui.pixel(0, 18)[3], 250);
  EXPECT_GE(tooltip.pixel(23, 14)[3], 250);
  EXPECT_EQ(tooltip.pixel(23, 15)[3], 0);
  std::ifstream ico(expected[0], std::ios::binary);
  char header[6] = {};
  ico.read(header, 6);
  // An ICO file starts with a zero word and then the type 1, both little-endian. The explicit
  // length 4 is needed because a plain C string would end at the first zero byte.
  EXPECT_EQ(std::string(header, 4), std::string("\0\0\1\0", 4));
}

TEST(ExportTarget, BaseNameAndFolderOfASourcePath) {
  struct Case {
    std::string source;
    std::string folder;
    std::string base_name;
  } cases[] = {
      {"/pics/logo.png", "/pics", "logo"},
      {"/pics/logo.final.png", "/pics", "logo.final"},
      {"logo.png", "", "logo"},
      {"/pics/.hidden", "/pics", ".hidden"},
      {"/pics/no extension", "/pics", "no extension"},
  };
  for (const Case& c : cases) {
    // Only the last extension is dropped, so "logo.final.png" gives "logo.final". A leading dot
    // does not start an extension, so ".hidden" stays whole, and a bare file name has an empty
    // folder.
    const ExportTarget target = ExportTarget::beside(c.source);
    EXPECT_EQ(target.folder, fs::path(c.folder)) << c.source;
    EXPECT_EQ(target.base_name, c.base_name) << c.source;
  }
  // Any folder, the source's name kept: no source path has to be made up for it.
  const std::vector<std::string> expected = {
      "/out/logo.final_desktop.ico", "/out/logo.final_ui.png", "/out/logo.final_tooltip.png"};
  EXPECT_EQ(export_paths(ExportTarget{"/out", "logo.final"}), expected);
}

TEST_F(ProcessorTest, ExportIntoAMissingFolderReportsTheDesktopSize) {
  ASSERT_TRUE(proc_.load_image(write_png("logo.png", bar_image())));
  (void)proc_.process(0, SizeMode::desktop_icon, std::nullopt);
  EXPECT_FALSE(proc_.save_all_sizes((dir_ / "gone" / "logo.png").string()).has_value());
  // A single message means the export stops at the first size that fails, instead of reporting all
  // three.
  ASSERT_EQ(box_.shown.size(), 1u);
  EXPECT_EQ(box_.shown[0].first, "Save Failed");
  EXPECT_TRUE(box_.shown[0].second.starts_with("Could not save desktop size\n\n"));
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

// Save Single writes the processed image as a PNG whatever the name's extension; a failed write
// reports "Save Failed" and leaves the file that was there untouched.
TEST_F(ProcessorTest, SaveSingleWritesTheProcessedImageAsPng) {
  ASSERT_TRUE(proc_.load_image(write_png("logo.png", bar_image())));
  const Image icon = proc_.process(0, SizeMode::ui_icon, std::nullopt);
  for (const char* name : {"icon.png", "icon.jpg", "no extension"}) {
    const fs::path path = dir_ / name;
    ASSERT_TRUE(proc_.save_single(path)) << name;
    // Exact equality also shows that "icon.jpg" holds PNG data, since JPEG compression is lossy
    // and would be expected to change pixels.
    EXPECT_EQ(imaging::decode_file(path.string()).to_vector(), icon.to_vector()) << name;
  }
  EXPECT_TRUE(box_.shown.empty());

  // A folder in place of the file: the write fails and the folder stays as it was.
  const fs::path taken = dir_ / "taken.png";
  fs::create_directory(taken);
  EXPECT_FALSE(proc_.save_single(taken));
  EXPECT_FALSE(proc_.save_single(dir_ / "gone" / "icon.png"));
  // Two failed writes, two messages: one for the folder in the way and one for the missing parent
  // folder, which must not be created either.
  ASSERT_EQ(box_.shown.size(), 2u);
  for (const auto& [title, text] : box_.shown) {
    EXPECT_EQ(title, "Save Failed");
    EXPECT_TRUE(text.starts_with("Could not save the image\n\n")) << text;
  }
  EXPECT_TRUE(fs::is_directory(taken));
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

// A run takes its image at the start: loads and transforms on another thread meanwhile neither
// wait for it nor disturb it.
TEST_F(ProcessorTest, ProcessRunsWhileTheWorkingImageIsReplaced) {
  ASSERT_TRUE(proc_.load_image(write_png("bar.png", bar_image())));
  const std::string other = write_png("g.png", gradient_image(64, 32));
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      const Image icon = proc_.process(0, SizeMode::ui_icon, std::nullopt);
      // The icon is 48 wide whichever image the run picked up. This must not become an ASSERT,
      // which would leave the lambda before done is set and keep the loop below running forever.
      EXPECT_EQ(icon.width(), 48);
    }
    done = true;
  });
  while (!done) {
    proc_.rotate_90();
    proc_.load_image(other);
    proc_.reset_to_original();
  }
  // The worker uses this test's locals and the fixture by reference, so it has to finish before
  // they go away; destroying a thread that was not joined would also end the program.
  worker.join();
}

}  // namespace
}  // namespace glimmora
