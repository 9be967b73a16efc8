// glimmora-cli as a user's script runs it: real files in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "tests/e2e/run_process.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/hostile_svg.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace glimmora {
namespace {

namespace fs = std::filesystem;
using fixtures::bar_image;
using fixtures::read_bytes;
using test::run_process;

// Gives each test its own temporary folder and a way to run the built program as a separate
// process. The tests judge a run from outside, by its exit status, its two output streams and the
// files it leaves, so they decode the written icons here rather than trust what the program
// prints.
class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    // The tests encode sources and decode results in their own process, so the imaging library has
    // to be set up here as well as in the program. SetUp runs before each test, so this call
    // repeats when one process runs several tests.
    imaging::init_imaging("cli_tests");
    // Opened to everyone because ExportIntoAReadOnlyFolderWritesNothing runs the program as
    // another user, who has to pass through this folder to reach the source and the target.
    fs::permissions(dir_.path(), fs::perms::all);
  }

  // Writes the standard bar picture as PNG bytes whatever extension the name has, so "a/logo.jpg"
  // holds a PNG too. Each call writes the same picture, 300 x 100 pixels with 200 x 50 left after
  // trimming, and several tests count on both. A name may contain a subfolder; the tests create
  // that folder first.
  std::string write_source(const std::string& name) {
    const fs::path path = dir_ / name;
    write_file_atomically(path, imaging::encode_png(bar_image()));
    return path.string();
  }

  test::ProcessResult cli(std::vector<std::string> args) {
    // The vector is passed by value, so putting the program's path in front leaves the caller's
    // arguments as they were. Tests that print c.args after a run rely on that.
    args.insert(args.begin(), test::built_program("glimmora-cli"));
    return run_process(args);
  }

  // Decodes the whole file instead of reading a header, so a size that matches also shows that the
  // file is a complete picture.
  static imaging::Size size_of(const std::string& path) {
    const imaging::Image img = imaging::decode_file(path);
    return {img.width(), img.height()};
  }

  fixtures::TempDir dir_{"glimmora-cli"};
};

// With no -o and no --out-dir, the output goes into the input's folder under the input's stem plus
// "_icon.png", and standard output is exactly that path and a newline. 256 x 256 is the size made
// when no --size-mode is given.
TEST_F(CliTest, MakeWritesTheIconBesideTheInputByDefault) {
  const std::string source = write_source("logo.png");
  const auto r = cli({"make", source});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string out = (dir_ / "logo_icon.png").string();
  EXPECT_EQ(r.out, out + "\n");
  EXPECT_EQ(size_of(out), (imaging::Size{256, 256}));
}

// The picture's content is 200 x 50 once the white is gone. "unchanged" keeps that size, a quarter
// turn swaps it to 50 x 200, and flips leave it alone. The other modes give a fixed square, so a
// rotation does not show in their size.
TEST_F(CliTest, MakeHonoursSizeModeTransformsAndOutput) {
  const std::string source = write_source("logo.png");
  struct Case {
    std::vector<std::string> options;
    imaging::Size size;
  } cases[] = {
      {{"--size-mode", "unchanged"}, {200, 50}},
      {{"--size-mode", "unchanged", "--rotate", "90"}, {50, 200}},
      {{"--size-mode", "unchanged", "--rotate", "270", "--flip-h", "--flip-v"}, {50, 200}},
      {{"--size-mode", "ui"}, {48, 48}},
      {{"--size-mode", "tooltip", "--crop", "10", "--tolerance", "0"}, {24, 24}},
      {{"--size-mode", "desktop", "--rotate", "90"}, {256, 256}},
  };
  for (const Case& c : cases) {
    // Each case writes to the same out.png, so the size check after a run also depends on the
    // program replacing the file of the case before.
    std::vector<std::string> args = {"make", source, "-o", (dir_ / "out.png").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = cli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Each row starts with "--size-mode" and its value, so options[1] exists and names the mode in
    // a failure message. A new row has to keep that order.
    EXPECT_EQ(size_of((dir_ / "out.png").string()), c.size) << c.options[1];
  }
}

// Checks one pixel in the middle of the page. Removing all near-white takes it away, while
// removing from the border inwards stops at the outline and leaves it. With no options the result
// is the same as with "all" and "hard" spelled out.
TEST_F(CliTest, BackgroundAndEdgesChooseTheRemoval) {
  // A white page with a faint outline on white, 40 x 30: the page is 30 x 20 from (5, 5).
  const fs::path source = dir_ / "page.png";
  write_file_atomically(
      source, imaging::encode_png(fixtures::make_image(40, 30, [](int x, int y) {
        // The page covers columns 5 to 34 and rows 5 to 24, and the outline is its outermost ring,
        // one pixel wide. Its centre, (20, 15), is also the centre of the 40 x 30 picture, so the
        // icon's middle falls inside the page whether or not the margin was trimmed.
        const bool inside = x >= 5 && x < 35 && y >= 5 && y < 25;
        const bool edge = inside && (x == 5 || x == 34 || y == 5 || y == 24);
        return edge ? fixtures::Rgba{238, 238, 238, 255} : fixtures::Rgba{255, 255, 255, 255};
      })));
  struct Case {
    std::vector<std::string> options;
    bool page_kept;
  } cases[] = {
      {{}, false},
      {{"--background", "all", "--edges", "hard"}, false},
      {{"--background", "border"}, true},
      {{"--background", "border", "--edges", "smooth"}, true},
      {{"--edges", "smooth"}, false},
  };
  // Both commands run through the same table, since each takes the removal options on its own
  // command line and has to pass them on to the same processing.
  for (const std::string command : {"make", "export"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(command + " " + testing::PrintToString(c.options));
      std::vector<std::string> args = {command, source.string(), "--size-mode", "unchanged"};
      // export gets no --size-mode because the sizes it writes are fixed. The whole argument list
      // is replaced, so the case's options must be added after this point.
      if (command == "export") {
        args = {command, source.string()};
      }
      args.insert(args.end(), c.options.begin(), c.options.end());
      const auto r = cli(args);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      // make writes one icon beside the input, export writes three files; the PNG of the ui size
      // stands for them here.
      const std::string out =
          (dir_ / (command == "make" ? "page_icon.png" : "page_ui.png")).string();
      const imaging::Image icon = imaging::decode_file(out);
      // Index 3 is the alpha channel: 255 means the white of the page survived, 0 means it was
      // removed.
      EXPECT_EQ(icon.pixel(icon.width() / 2, icon.height() / 2)[3], c.page_kept ? 255 : 0);
    }
  }
  // A value outside an option's list is a usage error and ends with 2, not with the 1 that a
  // failure during the work gives. UsageErrorsSayWhatIsWrong checks the exact wording for these
  // two values.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--background", "inner"}, {"--edges", "soft"}}) {
    std::vector<std::string> args = {"make", source.string()};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_EQ(cli(args).exit_code, 2) << bad[1];
  }
  const auto help = cli({"make", "--help"});
  EXPECT_NE(help.out.find("--background"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--edges"), std::string::npos) << help.out;
}

// The trimmed size of the icon tells whether the shadow was removed, because the shadow reaches
// well past the block to the right and below.
TEST_F(CliTest, ShadowsAndPhotoChooseWhetherTheShadowGoes) {
  // A red block 40 x 40 at (30, 30) on white, casting a soft grey shadow down and to the right.
  const fs::path source = dir_ / "shadowed.png";
  write_file_atomically(
      source, imaging::encode_png(fixtures::make_image(130, 130, [](int x, int y) {
        // The block is tested first so that it covers the part of the shadow lying under it.
        if (x >= 30 && x < 70 && y >= 30 && y < 70) {
          return fixtures::Rgba{200, 60, 40, 255};
        }
        // The shadow: a square at (42, 42) to (86, 86) whose edge fades over 12 pixels.
        const double dx = std::max({42.0 - x, x - 86.0, 0.0});
        // dx and dy are the distances outside the shadow's square along each axis, and 0 within
        // it. Together they give the straight-line distance to the square, which rounds the
        // corners of the fade.
        const double dy = std::max({42.0 - y, y - 86.0, 0.0});
        const double t = std::clamp(1.0 - std::hypot(dx, dy) / 12.0, 0.0, 1.0);
        // A smooth step from dark to white. Inside the square t is 1 and the grey is 255 * 0.65 =
        // 165.75, stored as 166. Six pixels outside, t is 0.5, the step is 0.5 and the grey is
        // 210. From twelve pixels on, t is 0 and the pixel is plain white.
        const auto v =
            static_cast<std::uint8_t>(std::lround(255 * (1 - 0.35 * t * t * (3 - 2 * t))));
        return fixtures::Rgba{v, v, v, 255};
      })));
  // Shadows stay unless removal is asked for. --photo asks for it by itself, and an explicit
  // --shadows keep given with it wins.
  struct Case {
    std::vector<std::string> options;
    bool shadow_kept;
  } cases[] = {
      {{}, true},
      {{"--shadows", "keep"}, true},
      {{"--shadows", "remove"}, false},
      {{"--background", "border", "--edges", "smooth", "--shadows", "remove"}, false},
      {{"--photo"}, false},
      {{"--photo", "--shadows", "keep"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = {
        "make", source.string(), "--size-mode", "unchanged", "-o", (dir_ / "out.png").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = cli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Trimmed to what is left: the block alone, or the block with its shadow.
    const imaging::Image icon = imaging::decode_file((dir_ / "out.png").string());
    // From the block's left edge at 30 to the far edge of the darkest part of the shadow at 86
    // there are 57 pixels, so a width of 56 or more means the shadow is still there, even if its
    // faint rim was trimmed. The block alone is 40 wide, and the limit of 42 allows a pixel of
    // edge on each side.
    if (c.shadow_kept) {
      EXPECT_GE(icon.width(), 56);
    } else {
      EXPECT_LE(icon.width(), 42);
      EXPECT_LE(icon.height(), 42);
    }
  }
  EXPECT_EQ(cli({"make", source.string(), "--shadows", "maybe"}).exit_code, 2);
  const auto help = cli({"make", "--help"});
  EXPECT_NE(help.out.find("--shadows"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--photo"), std::string::npos) << help.out;
}

// Two dark frames on white, 48 x 32, each around a white opening: A's is 6 x 6 at (8, 12), B's
// 10 x 10 at (29, 11). Their sizes tell in any icon which of them a choice kept.
fs::path write_frames(const fs::path& path) {
  write_file_atomically(
      path, imaging::encode_png(fixtures::make_image(48, 32, [](int x, int y) {
        // True on the ring between an outer box and the same box shrunk by `thickness` on each
        // side. Right and bottom are exclusive, so a box from 4 to 18 is 14 pixels wide.
        auto frame = [&](int left, int top, int right, int bottom, int thickness) {
          return x >= left && x < right && y >= top && y < bottom &&
                 !(x >= left + thickness && x < right - thickness && y >= top + thickness &&
                   y < bottom - thickness);
        };
        // A spans columns 4 to 17, so its opening is columns 8 to 13 and rows 12 to 17. B spans 24
        // to 43, so its opening is columns 29 to 38 and rows 11 to 20. The white columns 18 to 23
        // keep the frames apart. Together the frames cover 40 x 20 pixels from (4, 6), and
        // ExportCarriesTheChoicesIntoEveryFile builds on that.
        const bool ink = frame(4, 8, 18, 22, 4) || frame(24, 6, 44, 26, 5);
        return ink ? fixtures::Rgba{40, 40, 120, 255} : fixtures::Rgba{255, 255, 255, 255};
      })));
  return path;
}

// How many opaque white pixels `icon` has: those of the openings a choice or the mode kept.
int opaque_white(const imaging::Image& icon) {
  int count = 0;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      const std::uint8_t* px = icon.pixel(x, y);
      // Only pure white with full alpha counts. A pixel that was made partly transparent or
      // blended at an edge is left out, so an exact total also shows that a kept opening was not
      // touched.
      count += px[0] == 255 && px[1] == 255 && px[2] == 255 && px[3] == 255 ? 1 : 0;
    }
  }
  return count;
}

// Runs make at unchanged size, where nothing is resampled, so the count of white pixels is exact
// and identifies the openings that were kept.
TEST_F(CliTest, RemoveAtAndKeepAtChooseOpeningsInOrder) {
  const fs::path source = write_frames(dir_ / "frames.png");
  // Points in the input's own pixels, whatever the transforms; A = 36 pixels, B = 100.
  struct Case {
    // The points use the corners as well as the middle of each opening: (8, 12) and (13, 17) are
    // the first and last pixel of A's, (29, 11) and (38, 20) those of B's. Any pixel of an opening
    // has to choose the whole of it.
    std::vector<std::string> options;
    // The expected total of opaque white: 0 for none, 36 for A's opening, 100 for B's and 136 for
    // both. No two outcomes share a number, so a wrong choice cannot pass as the right one.
    int kept;
  } cases[] = {
      {{}, 0},
      {{"--keep-at", "10,14"}, 36},
      {{"--keep-at", "33,15"}, 100},
      {{"--keep-at", "10,14", "--keep-at", "38,20"}, 136},
      {{"--background", "border"}, 136},
      {{"--background", "border", "--remove-at", "10,14"}, 100},
      {{"--background", "border", "--remove-at", "33,15", "--remove-at", "8,12"}, 0},
      // A later choice on the same region wins, in either order of the two options.
      {{"--keep-at", "10,14", "--remove-at", "13,17"}, 0},
      {{"--remove-at", "10,14", "--keep-at", "13,17"}, 36},
      {{"--background", "border", "--keep-at", "33,15", "--remove-at", "29,11"}, 36},
      {{"--background", "border", "--remove-at", "33,15", "--keep-at", "38,20"}, 136},
      {{"--edges", "smooth", "--keep-at", "33,15"}, 100},
      {{"--background", "border", "--edges", "smooth", "--remove-at", "33,15"}, 36},
      // Transforms carry the choice along: it stays on the pixels it names.
      {{"--rotate", "90", "--keep-at", "10,14"}, 36},
      {{"--rotate", "270", "--flip-h", "--keep-at", "33,15"}, 100},
      {{"--flip-v", "--background", "border", "--remove-at", "10,14"}, 100},
      {{"--crop", "5", "--keep-at", "33,15"}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = {
        "make", source.string(), "--size-mode", "unchanged", "-o", (dir_ / "out.png").string()};
    // The options are added in the table's order, which matters here because a later choice on a
    // region overrides an earlier one.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = cli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(opaque_white(imaging::decode_file((dir_ / "out.png").string())), c.kept);
  }
}

// Checks the same choices after scaling, for export's own sizes and for icon sets, where white
// pixels can no longer be counted exactly.
TEST_F(CliTest, ExportCarriesTheChoicesIntoEveryFile) {
  const fs::path source = write_frames(dir_ / "frames.png");
  // B's opening after the fit: the frames' 40 x 20 content fills the width of each square icon,
  // centred; the opening's middle is at (30, 10) of the content (also mirrored top to bottom).
  auto opening_alpha = [](const std::string& path) {
    const imaging::Image icon = imaging::decode_file(path);
    // For the 48-pixel icon the scale is 1.2, the content is 24 high and starts at row 12, so the
    // pixel read is (36, 24). For the 256-pixel icon the scale is 6.4, the content starts at row
    // 64 and the pixel read is (192, 128).
    const double scale = icon.width() / 40.0;
    const double top = (icon.height() - 20 * scale) / 2;
    return icon.pixel(static_cast<int>(30 * scale), static_cast<int>(top + 10 * scale))[3];
  };
  struct Case {
    std::vector<std::string> options;
    // One file stands for each run: the ui PNG for the plain export, and one PNG of the linux or
    // web set.
    std::string file;  // relative to the folder
    bool kept;
  } cases[] = {
      {{}, "frames_ui.png", false},
      {{"--keep-at", "33,15"}, "frames_ui.png", true},
      {{"--background", "border"}, "frames_ui.png", true},
      {{"--background", "border", "--remove-at", "33,15"}, "frames_ui.png", false},
      {{"--keep-at", "33,15", "--remove-at", "30,12"}, "frames_ui.png", false},
      {{"--set", "linux", "--keep-at", "33,15"}, "hicolor/256x256/apps/frames.png", true},
      {{"--set", "linux", "--background", "border", "--remove-at", "33,15"},
       "hicolor/256x256/apps/frames.png",
       false},
      {{"--set", "web", "--keep-at", "33,15", "--flip-v"}, "web/icon-192.png", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = {"export", source.string(), "--out-dir",
                                     (dir_ / "out").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = cli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::uint8_t alpha = opening_alpha((dir_ / "out" / c.file).string());
    // Resampling may shift the alpha slightly, so the two outcomes are told apart by wide limits
    // instead of exactly 255 and 0.
    if (c.kept) {
      EXPECT_GE(alpha, 240);
    } else {
      EXPECT_LE(alpha, 30);
    }
    // Several cases check the same file name. Without clearing the folder, a run that wrote
    // nothing could pass on the icon of the case before.
    fs::remove_all(dir_ / "out");
  }
}

// A point that picks no near-white region stops the run before any output is made. The error gives
// the point in the input's own coordinates, even when the picture is also rotated or cropped.
TEST_F(CliTest, APointThatChoosesNothingExitsWithTwoAndWritesNothing) {
  const std::string source = write_frames(dir_ / "frames.png").string();
  // Each message is the input's path, the reason from the table and the closing note that nothing
  // was written. Standard error is compared as a whole, so an extra line fails the test.
  const std::string prefix = "glimmora-cli: " + source + ": ";
  const std::string suffix = "; nothing was written\n";
  struct Case {
    std::vector<std::string> args;
    // Coordinates start at 0, so in a 48 x 32 picture the last column is 47 and the last row 31:
    // (48, 5) and (3, 32) are each just one step outside. The two colour cases hit the ink of a
    // frame, and their messages show the tolerance in force, 42 when none is given.
    std::string why;
  } cases[] = {
      {{"make", source, "--remove-at", "48,5"}, "--remove-at 48,5 is outside the 48 x 32 picture"},
      {{"make", source, "--keep-at", "-1,0"}, "--keep-at -1,0 is outside the 48 x 32 picture"},
      {{"make", source, "--keep-at", "3,32"}, "--keep-at 3,32 is outside the 48 x 32 picture"},
      {{"make", source, "--keep-at", "5,9"},
       "--keep-at 5,9 is on a pixel that is not near-white (40, 40, 120) for tolerance 42"},
      {{"make", source, "--tolerance", "10", "--remove-at", "25,7"},
       "--remove-at 25,7 is on a pixel that is not near-white (40, 40, 120) for tolerance 10"},
      {{"make", source, "--crop", "20", "--keep-at", "1,1"}, "--keep-at 1,1 is cut off by --crop"},
      {{"make", source, "--rotate", "90", "--crop", "20", "--keep-at", "46,30"},
       "--keep-at 46,30 is cut off by --crop"},
      // The first point that chooses nothing is named, after good ones.
      {{"make", source, "--keep-at", "10,14", "--remove-at", "60,1"},
       "--remove-at 60,1 is outside the 48 x 32 picture"},
      {{"export", source, "--keep-at", "5,9"},
       "--keep-at 5,9 is on a pixel that is not near-white (40, 40, 120) for tolerance 42"},
      {{"export", source, "--set", "all", "--remove-at", "0,40"},
       "--remove-at 0,40 is outside the 48 x 32 picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = cli(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, prefix + c.why + suffix);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // The folder must hold the source and nothing else, which rules out temporary files as well as
    // icons. This works across cases because none of them is allowed to leave a file.
    EXPECT_EQ(names, std::vector<std::string>{"frames.png"});
  }
  // A point that is not a point is a usage error.
  const auto r = cli({"make", source, "--keep-at", "10;14"});
  // "10;14" cannot be read as a point at all, so it fails while the options are parsed, with the
  // same exit status but another message. Here the test asks only that the option is named.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--keep-at"), std::string::npos) << r.err;
  for (const char* option : {"--remove-at", "--keep-at"}) {
    for (const char* command : {"make", "export"}) {
      EXPECT_NE(cli({command, "--help"}).out.find(option), std::string::npos)
          << command << " " << option;
    }
  }
}

// The source's name has two dots: just the last extension is dropped, so the stem is "logo.final".
// The paths must come in the order desktop, ui, tooltip.
TEST_F(CliTest, ExportWritesTheThreeSizesInTableOrder) {
  const std::string source = write_source("logo.final.png");
  fs::create_directory(dir_ / "icons");
  // The first pass writes beside the input, the second into the folder given with --out-dir; names
  // and order must be the same in both.
  for (bool out_dir : {false, true}) {
    const fs::path folder = out_dir ? dir_ / "icons" : dir_.path();
    std::vector<std::string> args = {"export", source};
    if (out_dir) {
      args.insert(args.end(), {"--out-dir", folder.string()});
    }
    const auto r = cli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, (folder / "logo.final_desktop.ico").string() + "\n" +
                         (folder / "logo.final_ui.png").string() + "\n" +
                         (folder / "logo.final_tooltip.png").string() + "\n");
    EXPECT_EQ(size_of((folder / "logo.final_ui.png").string()), (imaging::Size{48, 48}));
    EXPECT_EQ(size_of((folder / "logo.final_tooltip.png").string()), (imaging::Size{24, 24}));
    // The .ico is not decoded here. A lower bound on its length tells a file with image data from
    // an empty or truncated one.
    EXPECT_GT(fs::file_size(folder / "logo.final_desktop.ico"), 1000u);
  }
}

TEST_F(CliTest, NamesAreTakenLiterally) {
  // Each name carries something that another layer could interpret: libvips reads a trailing [..]
  // as load options, a shell would run $(...) and backquotes, a format string would expand %d, and
  // the last has characters outside ASCII.
  const std::string names[] = {"logo.png[0]", "a b $(touch pwned) `x` %d {c}.png", "café 📁.png"};
  for (const std::string& name : names) {
    const std::string source = write_source(name);
    const std::string out = (dir_ / "out.png").string();
    const auto r = cli({"make", source, "-o", out, "--size-mode", "ui"});
    ASSERT_EQ(r.exit_code, 0) << name << ": " << r.err;
    EXPECT_EQ(size_of(out), (imaging::Size{48, 48}));
  }
  // The file would appear if a shell had run the command inside the name. Both places it could
  // land are checked: the test's folder and the current directory.
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

// Failures while reading, making or writing end with 1, leave standard output empty and put one
// line on standard error. The usage errors tested further down end with 2.
TEST_F(CliTest, EachFailureIsOneLineNamingTheInput) {
  const std::string source = write_source("logo.png");
  { std::ofstream(dir_ / "notes.png") << "plain text"; }
  const std::string missing = (dir_ / "missing.png").string();
  const std::string notes = (dir_ / "notes.png").string();
  // Neither "no" nor "such" exists, and -o does not create parent folders, so the write fails with
  // the system's own reason. A folder given with --out-dir is created instead; its case fails
  // because a plain file stands where a parent folder is needed.
  const std::string nowhere = (dir_ / "no" / "such" / "x.png").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;  // all of standard error, or its start when it ends in "("
  } cases[] = {
      {{"make", missing}, "glimmora-cli: " + missing + ": There is no such file.\n"},
      {{"make", notes},
       "glimmora-cli: " + notes + ": The file is not an image in a format that can be opened.\n"},
      {{"make", source, "--size-mode", "unchanged", "--crop", "50"},
       "glimmora-cli: " + source + ": cannot make the icon: "},
      {{"make", source, "-o", nowhere},
       "glimmora-cli: " + source + ": Cannot write " + nowhere + ": No such file or directory\n"},
      {{"export", source, "--out-dir", (dir_ / "notes.png" / "icons").string()},
       "glimmora-cli: cannot create the folder " + (dir_ / "notes.png" / "icons").string() + ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = cli(c.args);
    EXPECT_EQ(r.exit_code, 1);
    // A message that ends in a newline is the complete text and must match exactly. The others
    // stop where the wording of a library or the system begins, so only their start is compared,
    // and the newline count ensures that the rest still fits on one line.
    if (c.message.ends_with("\n")) {
      EXPECT_EQ(r.err, c.message);
    } else {
      EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // These are names and prefixes from inside the code; finding one would mean that an
    // exception's raw text reached the user.
    for (const char* foreign : {"LoadError", "Load Failed", "system_error", "Failed:"}) {
      EXPECT_EQ(r.err.find(foreign), std::string::npos) << foreign << " in: " << r.err;
    }
    EXPECT_EQ(r.out, "");
  }
}

// A damaged PNG makes libvips and GLib warn; standard error holds only glimmora-cli's own report.
TEST_F(CliTest, StandardErrorHoldsOnlyOurOwnLines) {
  std::vector<std::uint8_t> bytes = read_bytes(write_source("logo.png"));
  bytes[bytes.size() / 2] ^= 0x01;  // inside the image data: its checksum no longer matches
  const fs::path damaged = dir_ / "damaged.png";
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file before the program reads it. Binary mode keeps the bytes unchanged.
  std::ofstream(damaged, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const auto r = cli({"make", damaged.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("glimmora-cli: " + damaged.string() +
                                ": The image file is damaged or incomplete ("))
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // Marks of the libraries' own log lines and of the project's namespace, which would show an
  // unfiltered warning or a raw error text.
  for (const char* foreign : {"VIPS", "WARNING", "GLib", "**", "glimmora::"}) {
    EXPECT_EQ(r.err.find(foreign), std::string::npos) << foreign << " in: " << r.err;
  }
}

// Changing the user with setpriv takes root rights, hence the requirement on the next line.
TEST_F(CliTest, ExportIntoAReadOnlyFolderWritesNothing) {
  GLIMMORA_NEEDS_ROOT();
  const std::string source = write_source("logo.png");
  fs::create_directory(dir_ / "locked");
  // Mode 0755: the owner may write, everyone else may list and enter the folder but not create
  // files in it.
  fs::permissions(dir_ / "locked", fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  // The unprivileged user has to be able to read the source; otherwise the run would fail on the
  // input and never get as far as the write under test.
  fs::permissions(source, fs::perms::all);
  // Root ignores file modes: run the tool as an unprivileged user.
  const auto r = run_process({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                              test::built_program("glimmora-cli"), "export", source, "--out-dir",
                              (dir_ / "locked").string()});
  // The desktop size comes first, and its failed write is the only one reported: export gives up
  // on the picture there instead of adding a line for each size.
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "glimmora-cli: " + source + ": Could not save desktop size: Cannot write " +
                       (dir_ / "locked" / "logo_desktop.ico").string() + ": Permission denied\n");
  // Also shows that no temporary file was left behind.
  EXPECT_TRUE(fs::is_empty(dir_ / "locked"));
}

// Each usage error names the option and what it accepts, exits 2 and shows the usage line.
TEST_F(CliTest, UsageErrorsSayWhatIsWrong) {
  const std::string source = write_source("logo.png");
  // Numbers are rejected when they are out of range, as with 51 for --crop or 999 for -j, and when
  // they are not proper numbers, as with "nan" or 1.5 jobs. The long form --jobs is reported under
  // its short name -j.
  const struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "no command given: make or export"},
      {{"--bogus"}, "--bogus: unknown option; the command comes first: make or export"},
      {{"frobnicate", source}, "'frobnicate' is not a command: make or export"},
      {{"make"}, "make: no INPUT given"},
      {{"make", source, "--bogus"}, "--bogus: unknown option (see glimmora-cli make --help)"},
      {{"export", source, "-o", "x.png"}, "-o: unknown option (see glimmora-cli export --help)"},
      {{"make", source, "--tolerance", "abc"}, "--tolerance: 'abc' is not a number from 0 to 200"},
      {{"make", source, "--tolerance", "nan"}, "--tolerance: 'nan' is not a number from 0 to 200"},
      {{"make", source, "--crop", "51"}, "--crop: '51' is not a number from 0 to 50"},
      {{"make", source, "--crop"}, "--crop: needs a value (PERCENT)"},
      {{"make", source, "-j", "0"}, "-j: '0' is not a whole number from 1 to 256"},
      {{"make", source, "-j", "1.5"}, "-j: '1.5' is not a whole number from 1 to 256"},
      {{"make", source, "--jobs", "999"}, "-j: '999' is not a whole number from 1 to 256"},
      {{"make", source, "--size-mode", "huge"},
       "--size-mode: 'huge' is not one of unchanged, desktop, ui, tooltip"},
      // The window's labels are no names here: refused, never made as an unchanged icon.
      {{"make", source, "--size-mode", "Desktop Icon"},
       "--size-mode: 'Desktop Icon' is not one of unchanged, desktop, ui, tooltip"},
      {{"make", source, "--size-mode", ""},
       "--size-mode: '' is not one of unchanged, desktop, ui, tooltip"},
      {{"export", source, "--rotate", "45"}, "--rotate: '45' is not one of 90, 180, 270"},
      {{"make", source, "--background", "inner"},
       "--background: 'inner' is not one of all, border"},
      {{"make", source, "--edges", "soft"}, "--edges: 'soft' is not one of hard, smooth"},
      {{"export", source, "--set", "amiga"},
       "--set: 'amiga' is not one of windows, macos, linux, web, android, ios, all"},
      {{"make", source, source, "-o", (dir_ / "one.png").string()},
       "-o: names one file: give one INPUT, or use --out-dir"},
      {{"make", source, "--quiet", "--verbose"}, "--quiet and --verbose cannot go together"},
      {{"make", "-"},
       "make: a picture from standard input (-) needs -o OUTPUT (or -o - for standard output)"},
      {{"export", "-"},
       "export: a picture from standard input (-) has no name for its files: give --set and "
       "--name"},
      {{"export", source, "--name", "app"},
       "--name: names the files of an icon set: use it with --set"},
      {{"export", source, "--set", "linux", "--name", "../x"},
       "--name: '../x' is not a file name (no '/', not empty, '.' or '..')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = cli(c.args);
    EXPECT_EQ(r.exit_code, 2);
    // The whole of standard error is compared: one line with the reason, then the usage line.
    EXPECT_EQ(r.err, "glimmora-cli: " + c.message +
                         "\nusage: glimmora-cli make|export INPUT... [options]  (see "
                         "glimmora-cli --help)\n");
    EXPECT_EQ(r.out, "");
  }
  // Many of the rows name the source with make, so an error noticed too late would have left this
  // default output.
  EXPECT_FALSE(fs::exists(dir_ / "logo_icon.png"));
  const auto help = cli({"make", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  // All but the last entry are options; the last is a phrase that the help of make has to contain.
  for (const char* option :
       {"--size-mode", "--crop", "--tolerance", "--rotate", "--flip-h", "--flip-v", "--output",
        "--quiet", "--verbose", "--background", "--edges", "half of the memory"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

// The stderr lines of a run, without the final newline's empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  // Only text closed by a newline becomes a line: "a\nb\n" gives "a" and "b", while "a\nb" gives
  // just "a". A report without its final newline therefore shows up as a missing line.
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// One bad input must not stop the others: the good pictures are made, each bad one gets a line,
// and the exit status is 1 because something failed.
TEST_F(CliTest, ManyInputsRunTogetherAndEachFailureIsOneLine) {
  const std::string a = write_source("a.png");
  const std::string b = write_source("b.png");
  const std::string missing = (dir_ / "missing.png").string();
  const std::string text = (dir_ / "notes.png").string();
  { std::ofstream(text) << "plain text"; }
  const fs::path out = dir_ / "out" / "deeper";  // created, parents too
  // The bad inputs stand between the good ones, so b.png is made only if the batch goes on after a
  // failure.
  const auto r = cli({"make", a, missing, text, b, "--out-dir", out.string(), "-j", "2"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  for (const char* name : {"a_icon.png", "b_icon.png"}) {
    EXPECT_EQ(size_of((out / name).string()), (imaging::Size{256, 256})) << name;
    EXPECT_NE(r.out.find((out / name).string() + "\n"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(out / "missing_icon.png"));
  const std::vector<std::string> lines = lines_of(r.err);
  // Two failures and one summary. The assertion stops the test here if the count is wrong, so
  // lines.back() below has a line to refer to.
  ASSERT_EQ(lines.size(), 3u) << r.err;
  for (const std::string& line :
       {"glimmora-cli: " + missing + ": There is no such file.",
        "glimmora-cli: " + text + ": The file is not an image in a format that can be opened."}) {
    // Two jobs run at once, so the test does not fix the order of the failure lines; each has to
    // appear exactly once. The summary, checked next, has to be the last line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << r.err;
  }
  EXPECT_TRUE(lines.back().starts_with("glimmora-cli: 4 pictures, 2 done, 2 failed, ")) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);  // no progress line when stderr is a pipe

  // All good: exit 0, the same files whatever the number of jobs.
  for (const char* jobs : {"1", "3"}) {
    // The output folder already exists by now and, from the second round on, so do the files. A
    // run must accept both.
    const auto again = cli({"export", a, b, "--out-dir", out.string(), "-j", jobs});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(
        lines_of(again.err).back().starts_with("glimmora-cli: 2 pictures, 2 done, 0 failed"));
    EXPECT_TRUE(fs::exists(out / "b_tooltip.png"));
  }
}

// All output paths are worked out and compared before the first picture is made, so a clash ends
// with 2 and leaves neither an icon nor the output folder.
TEST_F(CliTest, InputsThatWouldWriteTheSameFileAreRefusedBeforeAnythingIsWritten) {
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  const std::string a = write_source("a/logo.png");
  const std::string b = write_source("b/logo.png");
  // Differs from a/logo.png only in its extension. Outputs are named after the stem, so both
  // inputs would write logo_desktop.ico.
  const std::string jpg = write_source("a/logo.jpg");
  const fs::path out = dir_ / "out";
  struct Case {
    std::vector<std::string> args;
    // The first path that two inputs would share. Giving the same input twice counts as a clash
    // too.
    std::string clash;
  } cases[] = {
      {{"make", a, b, "--out-dir", out.string()}, (out / "logo_icon.png").string()},
      {{"export", a, jpg}, (dir_ / "a" / "logo_desktop.ico").string()},
      {{"export", a, b, "--set", "macos", "--out-dir", out.string()}, (out / "logo.icns").string()},
      // The web set's names do not depend on the input: two inputs in one folder clash.
      {{"export", a, (dir_ / "b" / "other.png").string(), "--set", "web", "--out-dir",
        out.string()},
       (out / "web" / "favicon.ico").string()},
      {{"make", a, a}, (dir_ / "a" / "logo_icon.png").string()},
  };
  // The table above holds only the path of other.png, so the file can be created here, as long as
  // that happens before the loop runs the program.
  fs::copy_file(b, dir_ / "b" / "other.png");
  for (const Case& c : cases) {
    const auto r = cli(c.args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("would both write " + c.clash + "; nothing was written"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir_ / "a" / "logo_icon.png"));
    EXPECT_FALSE(fs::exists(dir_ / "a" / "logo_desktop.ico"));
  }
}

// On a terminal a batch shows a bar with the count, the percentage and the time left, and one
// picture the step it is at; -q shows none. Piped, standard error holds the summary alone.
TEST_F(CliTest, ProgressLineOnlyOnATerminal) {
  const std::string a = write_source("a.png");
  const std::string b = write_source("b.png");
  const std::string program = test::built_program("glimmora-cli");
  const std::string out = (dir_ / "out").string();
  const struct Case {
    const char* what;
    // script passes this text to a shell, so the paths stand in single quotes. The batch uses -j 1
    // so that a.png is finished before b.png starts and the expected order is fixed.
    std::string command;
    // "\r\033[K" returns to the start of the line and erases it, so each state of the bar replaces
    // the one before. The bar is 20 cells wide: at 1 of 2 it has 10 filled cells, the arrow and 9
    // blanks. No text here contains a newline, because a terminal normally turns it into a
    // carriage return and a newline.
    std::vector<std::string> shown;  // in this order
    std::vector<std::string> absent;
  } cases[] = {
      {"batch",
       "'" + program + "' make '" + a + "' '" + b + "' --out-dir '" + out + "' -j 1",
       {"\r\033[K[>                   ] 0/2   0 %  a.png",
        "\r\033[K[==========>         ] 1/2  50 %  ", " left  b.png",
        "\r\033[K[====================] 2/2 100 %",
        "\r\033[Kglimmora-cli: 2 pictures, 2 done, 0 failed, "},
       {"step "}},
      {"one picture",
       "'" + program + "' export '" + a + "' --out-dir '" + out + "'",
       {"] step 1 of 3, ", ": reading the picture", "] step 2 of 3, ", ": making the icon",
        "] step 3 of 3, ", ": writing", "\r\033[K" + out + "/a_desktop.ico"},
       {"pictures, "}},
      {"quiet",
       "'" + program + "' make '" + a + "' '" + b + "' --out-dir '" + out + "' -q",
       {},
       {"\033[K", "pictures, "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // script(1) gives the program a terminal; its output is what the terminal showed.
    const auto r = run_process({"script", "-qec", c.command, "/dev/null"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::size_t at = 0;
    for (const std::string& text : c.shown) {
      // Each search starts at the place where the previous text was found, so the texts must
      // appear in the order of the table, with anything in between.
      at = r.out.find(text, at);
      ASSERT_NE(at, std::string::npos)
          << testing::PrintToString(text) << " in " << testing::PrintToString(r.out);
    }
    for (const std::string& text : c.absent) {
      EXPECT_EQ(r.out.find(text), std::string::npos) << testing::PrintToString(r.out);
    }
  }
  // Piped: the paths on standard output, the summary alone on standard error.
  const auto piped = cli({"make", a, b, "--out-dir", out});
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  // regex_match covers the whole text, so a single leftover of the bar would fail. Only the time
  // taken is left open.
  EXPECT_TRUE(std::regex_match(
      piped.err, std::regex("glimmora-cli: 2 pictures, 2 done, 0 failed, [0-9]+\\.[0-9] s\n")))
      << piped.err;
  // A single picture gets no summary, so standard error stays empty.
  EXPECT_EQ(cli({"export", a, "--out-dir", out}).err, "");
}

// The names in a folder, sorted.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no particular order; sorting makes two listings
  // comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// Outputs are compared with every input before anything is written: a batch never writes over
// its own inputs. An output the user named with -o may be the input: they asked for it.
TEST_F(CliTest, OutputsNeverReplaceAnInput) {
  const std::string a = write_source("a.png");
  const std::string a_icon = write_source("a_icon.png");
  const std::string a_ui = write_source("a_ui.png");
  // The place where the linux set puts its 256-pixel icon. An input app.png stored there, exported
  // with --out-dir icons, would be written over by its own result.
  fs::create_directories(dir_ / "icons" / "hicolor" / "256x256" / "apps");
  const std::string app = write_source("icons/hicolor/256x256/apps/app.png");
  fs::create_directory(dir_ / "sub");
  // The icon made from twin.png would be called twin_icon.png, which is a.png under a second name.
  // Comparing path texts would miss that; only the identity of the file shows it.
  fs::create_hard_link(a, dir_ / "sub" / "twin_icon.png");
  const std::string twin = write_source("sub/twin.png");
  // The same trap with a symbolic link: the ui icon of link.png would go to link_ui.png, which
  // leads to a.png.
  fs::create_symlink(a, dir_ / "sub" / "link_ui.png");
  const std::string link = write_source("sub/link.png");
  // write_source gives each source the same bytes, so one copy serves to check all four inputs
  // after every case.
  const std::vector<std::uint8_t> original = read_bytes(a);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"make", a, a_icon},
       "writing " + a_icon + " for " + a + " would replace the input " + a_icon},
      {{"export", a, a_ui}, "writing " + a_ui + " for " + a + " would replace the input " + a_ui},
      {{"export", app, "--set", "linux", "--out-dir", (dir_ / "icons").string()},
       "writing " + app + " would replace its own input " + app},
      // The same file by another name: a hard link, a symbolic link, a spelling with "..".
      {{"make", twin, a},
       "writing " + (dir_ / "sub" / "twin_icon.png").string() + " for " + twin +
           " would replace the input " + a},
      {{"export", a, link},
       "writing " + (dir_ / "sub" / "link_ui.png").string() + " for " + link +
           " would replace the input " + a},
      {{"make", (dir_ / "sub" / ".." / "a.png").string(), "--out-dir", dir_.path().string(),
        (dir_ / "a_icon.png").string()},
       "writing " + a_icon + " for " + (dir_ / "sub" / ".." / "a.png").string() +
           " would replace the input " + a_icon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto entries_before = entries_of(dir_.path());
    const auto r = cli(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "glimmora-cli: " + c.message + "; nothing was written\n");
    EXPECT_EQ(r.out, "");
    // The names in the top folder must be the same as before the run, and the loop below confirms
    // that the contents of the inputs are too.
    EXPECT_EQ(entries_of(dir_.path()), entries_before);
    for (const std::string& input : {a, a_icon, a_ui, app}) {
      EXPECT_EQ(read_bytes(input), original) << input;
    }
  }
  // -o naming the input itself: written as asked.
  const auto r = cli({"make", a_icon, "-o", a_icon});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The file started as the 300 x 100 source, so its new size proves that it really was replaced.
  EXPECT_EQ(size_of(a_icon), (imaging::Size{256, 256}));
}

// Only a regular file (or a link to one) is replaced; a device or a named pipe stays what it is.
TEST_F(CliTest, OutputsThatAreNotFilesAreRefused) {
  const std::string source = write_source("logo.png");
  // Character device 1, 3 is the null device on Linux. Creating a device node takes root rights.
  // The test makes its own node because a mistake would otherwise replace the system's /dev/null.
  ASSERT_EQ(::mknod((dir_ / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0) << "needs root";
  // Opening a named pipe for writing waits until someone reads from it. Nobody reads here, so the
  // program has to look at the type of the target before it opens it, or the test would hang.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0666), 0);
  // null_icon.png is the default output for null.png. The link has to be followed to find out that
  // a device is behind it, while the message still shows the path of the link.
  fs::create_symlink(dir_ / "null", dir_ / "null_icon.png");
  struct Case {
    std::vector<std::string> args;
    std::string target;
    std::string kind;
  } cases[] = {
      {{"make", source, "-o", (dir_ / "null").string()}, (dir_ / "null").string(), "a device"},
      {{"make", source, "-o", (dir_ / "pipe").string()}, (dir_ / "pipe").string(), "a named pipe"},
      {{"make", write_source("null.png")}, (dir_ / "null_icon.png").string(), "a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto r = cli(c.args);
    EXPECT_EQ(r.exit_code, 1);
    // args[1] is the input in every row, and the message begins with it.
    EXPECT_EQ(r.err, "glimmora-cli: " + c.args[1] + ": Cannot write " + c.target + ": it is " +
                         c.kind + ", not a regular file\n");
    EXPECT_EQ(r.out, "");
  }
  // Writing to a temporary file and renaming it over the target would turn both into regular
  // files; these checks show that they kept their type.
  EXPECT_TRUE(fs::is_character_file(dir_ / "null"));
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  // A name that starts with a dot would be a temporary file the refused run did not clean up.
  for (const std::string& name : entries_of(dir_.path())) {
    EXPECT_NE(name.front(), '.') << "left behind: " << name;
  }
}

// The 241 bytes of the output's name leave 14 before the limit of 255 that common Linux file
// systems have. A temporary name formed by adding more than that to the final name would be
// refused, although the final name itself fits.
TEST_F(CliTest, TheLongestNameAFolderTakesIsWritten) {
  const std::string stem(232, 'x');  // + "_icon.png": 241 bytes
  const std::string source = write_source(stem + ".png");
  for (int round = 0; round < 2; ++round) {  // new, then over the existing file
    const auto r = cli({"make", source});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, (dir_ / (stem + "_icon.png")).string() + "\n");
  }
  // Exactly the source and the icon, with no temporary file from either round. The '.' sorts
  // before the '_', which gives this order.
  EXPECT_EQ(entries_of(dir_.path()), (std::vector<std::string>{stem + ".png", stem + "_icon.png"}));
}

// Standard output carries the result: losing it is a failure, not a success.
TEST_F(CliTest, LostStandardOutputFails) {
  const std::string source = write_source("logo.png");
  const std::string program = test::built_program("glimmora-cli");
  // The shell only redirects; the arguments reach the program as they are.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"make", source}, {"make", source, "-o", "-"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    // The "sh" after the script becomes $0, so "$@" begins with the program. /dev/full accepts an
    // open but fails each write with "No space left on device". Output is often buffered, so the
    // error may not appear until the final flush.
    std::vector<std::string> command = {"sh", "-c", "exec \"$@\" > /dev/full", "sh", program};
    command.insert(command.end(), args.begin(), args.end());
    const auto r = run_process(command);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("cannot write to standard output: No space left on device\n"),
              std::string::npos)
        << r.err;
  }
}

// - reads the picture from standard input; -o - writes the PNG, and nothing else, to standard
// output.
TEST_F(CliTest, StandardStreams) {
  const std::string source = write_source("logo.png");
  { std::ofstream(dir_ / "notes.txt") << "plain text"; }
  const std::string program = test::built_program("glimmora-cli");
  const std::string out = (dir_ / "out.png").string();
  struct Case {
    const char* what;
    std::string shell;  // run with $0 the program, $1 the source, $2 the output path
    // "png" is a marker, not literal text: it means that standard output has to be a picture,
    // checked by decoding it below.
    std::string expected_out;
    imaging::Size written;  // of $2; {0, 0}: not written
    std::string expected_err;
  } cases[] = {
      {"file to standard output", "exec \"$0\" make \"$1\" -o - --size-mode ui", "png", {0, 0}, ""},
      {"redirected file in", "exec \"$0\" make - -o \"$2\" < \"$1\"", out + "\n", {256, 256}, ""},
      {"pipe in, pipe out",
       "cat \"$1\" | \"$0\" make - -o - --size-mode tooltip | cat > \"$2\"",
       "",
       {24, 24},
       ""},
      {"not a picture in",
       "exec \"$0\" make - -o \"$2\" < " + (dir_ / "notes.txt").string(),
       "",
       {0, 0},
       "glimmora-cli: -: The file is not an image in a format that can be opened.\n"},
      {"nothing in",
       "exec \"$0\" make - -o - < /dev/null",
       "",
       {0, 0},
       "glimmora-cli: -: The file is empty.\n"},
      // Held only up to the limit a file has: the stream is cut there, not read to the end.
      {"endless stream in",
       "exec \"$0\" make - -o \"$2\" < /dev/zero",
       "",
       {0, 0},
       "glimmora-cli: -: standard input is too large: it is longer than 1.5 GB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the output file, so whether it exists afterwards depends on that
    // run alone.
    fs::remove(out);
    // The arguments after the script become $0, $1 and $2, so the paths reach the shell as values
    // and need no quoting inside the script text.
    const auto r = run_process({"sh", "-c", c.shell, program, source, out});
    // A case that expects a message expects status 1, the others 0. For the pipeline, the shell
    // returns the status of its last command, cat, so there the size of the written file is what
    // proves success.
    EXPECT_EQ(r.exit_code, c.expected_err.empty() ? 0 : 1) << r.err;
    EXPECT_EQ(r.err, c.expected_err);
    if (c.expected_out == "png") {
      const fs::path copy = dir_ / "from_stdout.png";
      // The stream is closed at the end of the statement, so the copy is complete before it is
      // decoded. The size is 48 x 48 because the one case marked "png" uses --size-mode ui. Extra
      // text ahead of the picture would keep it from decoding.
      std::ofstream(copy, std::ios::binary) << r.out;
      EXPECT_EQ(size_of(copy.string()), (imaging::Size{48, 48}));
    } else {
      EXPECT_EQ(r.out, c.expected_out);
    }
    EXPECT_EQ(fs::exists(out), c.written.width > 0);
    if (c.written.width > 0) {
      EXPECT_EQ(size_of(out), c.written);
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "-"));
}

// SVG documents whose cost the document decides (a panic in librsvg, gigabytes of layers, minutes
// of filters, huge canvases): each ends with its exit status and, when it cannot be drawn, one
// line on standard error and nothing else; a batch holding one still makes its other inputs.
TEST_F(CliTest, CostlySvgsEndWithOneLineAndTheBatchGoesOn) {
  // Each document states by `draws` which of two endings is right: a silent success with an icon
  // of the normal size, or status 1 with one fixed line and no output file.
  for (const fixtures::HostileSvg& c : fixtures::hostile_svgs()) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / c.name;
    std::ofstream(path) << c.text;
    const fs::path out = dir_ / (c.name + ".png");
    const auto r = cli({"make", path.string(), "-o", out.string()});
    if (c.draws) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(size_of(out.string()), (imaging::Size{256, 256}));
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, "glimmora-cli: " + path.string() + ": This SVG cannot be drawn safely.\n");
      EXPECT_FALSE(fs::exists(out));
    }
  }
  // The loop above has written this file, so the list of documents must contain panic-text.svg,
  // and it has to be one that cannot be drawn.
  const std::string panic = (dir_ / "panic-text.svg").string();
  const std::string logo = write_source("logo.png");
  const fs::path batch = dir_ / "batch";
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    // The icon checked below has to come from this round, not from the one before.
    fs::remove_all(batch);
    std::vector<std::string> args{"make", panic, logo, "--out-dir", batch.string()};
    if (quiet) {
      args.push_back("-q");
    }
    const auto r = cli(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(fs::exists(batch / "logo_icon.png"));
    // -q silences the paths and the summary but not the line about the failure.
    EXPECT_EQ(r.out, quiet ? "" : (batch / "logo_icon.png").string() + "\n");
    const std::string line = "glimmora-cli: " + panic + ": This SVG cannot be drawn safely.\n";
    // Checked with an assertion because the substr below needs a text at least as long as this
    // line.
    ASSERT_TRUE(r.err.starts_with(line)) << r.err;
    // What follows the failure line is the summary, or nothing at all with -q: the empty pattern
    // matches only an empty rest.
    EXPECT_TRUE(std::regex_match(
        r.err.substr(line.size()),
        std::regex(quiet ? "" : "glimmora-cli: 2 pictures, 1 done, 1 failed, [0-9.]+ s\n")))
        << r.err;
  }
}

// export - makes a set from standard input, named by --name, from a file or a pipe.
TEST_F(CliTest, ExportReadsStandardInputWithASetAndAName) {
  const std::string source = write_source("logo.png");
  const std::string program = test::built_program("glimmora-cli");
  const struct Case {
    const char* what;
    std::string shell;  // $0 the program, $1 the source, $2 the output folder
    const char* set;
    // Relative to the output folder and in the order in which the paths must be printed. The web
    // set's file names are fixed, so "Star Map" does not appear among them.
    std::vector<std::string> files;
  } cases[] = {
      {"redirected file",
       "exec \"$0\" export - --set windows --name app --out-dir \"$2\" < \"$1\"",
       "windows",
       {"app.ico"}},
      {"pipe",
       "cat \"$1\" | \"$0\" export - --set web --name \"Star Map\" --out-dir \"$2\"",
       "web",
       {"web/favicon.ico", "web/apple-touch-icon.png", "web/icon-192.png", "web/icon-512.png",
        "web/icon-maskable-512.png", "web/site.webmanifest"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a folder named after its set, so neither sees the files of the other.
    const fs::path out = dir_ / c.set;
    const auto r = run_process({"sh", "-c", c.shell, program, source, out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string expected;
    for (const std::string& file : c.files) {
      // Builds the complete expected output while checking that each listed file exists and is not
      // empty. file_size throws for a missing file, which fails the test.
      expected += (out / file).string() + "\n";
      EXPECT_GT(fs::file_size(out / file), 0u) << file;
    }
    EXPECT_EQ(r.out, expected);
  }
  EXPECT_FALSE(fs::exists(dir_ / "-"));
}

// --help fits an 80-column terminal, names options as "-h, --help" and the inputs as INPUT...;
// --version names the licence and says there is no warranty, as GNU programs do.
TEST_F(CliTest, HelpFitsEightyColumnsAndVersionNamesTheLicence) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"make", "--help"}, {"export", "--help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto r = cli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    // Makes sure there is real help text, because the loop below would pass on an empty one.
    EXPECT_GT(lines.size(), 8u);
    for (const std::string& line : lines) {
      // size() counts bytes, which equals columns as long as the help is plain ASCII.
      EXPECT_LE(line.size(), 80u) << line;
      EXPECT_EQ(line.find(" TEXT"), std::string::npos) << line;
      EXPECT_EQ(line.find(",--"), std::string::npos) << line;
    }
    EXPECT_NE(r.out.find("  -h, --help  "), std::string::npos) << r.out;
    // The general help is asked for with --help alone and has no command to name, so these lines
    // are expected just for make and export, where args[0] is the command.
    if (args.size() > 1) {
      EXPECT_NE(r.out.find("Usage: glimmora-cli " + args[0] + " [OPTIONS] [INPUT...]\n"),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find("\n  INPUT...  "), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\n  -j, --jobs N  "), std::string::npos) << r.out;
    }
  }
  const auto version = cli({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  const std::vector<std::string> lines = lines_of(version.out);
  // The lines are read by index below, so the test must stop here if there are fewer.
  ASSERT_EQ(lines.size(), 5u) << version.out;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("glimmora-cli [0-9]+\\.[0-9]+\\.[0-9]+")))
      << lines[0];
  EXPECT_EQ(lines[2],
            "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.");
  EXPECT_EQ(lines[4], "There is NO WARRANTY, to the extent permitted by law.");
}

// With many jobs the paths still come in the inputs' order, whatever order the pictures finish
// in: the first input is much larger than the rest.
TEST_F(CliTest, PathsComeInTheInputsOrder) {
  const fs::path first = dir_ / "first.png";
  // At 3000 x 2000 pixels this picture takes far longer than the small ones, so with three jobs
  // the others tend to finish first. Paths printed as soon as a picture is done would then be out
  // of order.
  write_file_atomically(first, imaging::encode_png(fixtures::bar_image(3000, 2000)));
  std::vector<std::string> args = {"export", first.string()};
  std::string expected;
  for (const char* name : {"first", "b", "c", "d", "e"}) {
    // The first picture is already written and in the argument list; only its expected paths are
    // added. The comparison goes through std::string because comparing two character pointers
    // would compare addresses.
    if (name != std::string("first")) {
      args.push_back(write_source(std::string(name) + ".png"));
    }
    for (const char* suffix : {"_desktop.ico", "_ui.png", "_tooltip.png"}) {
      expected += (dir_ / "out" / (std::string(name) + suffix)).string() + "\n";
    }
  }
  args.insert(args.end(), {"--out-dir", (dir_ / "out").string(), "-j", "3"});
  const auto r = cli(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

TEST_F(CliTest, QuietAndVerbose) {
  const std::string a = write_source("a.png");
  const std::string missing = (dir_ / "missing.png").string();
  const std::string out = (dir_ / "out").string();
  // Verbose lines give each step's time with three decimals, while the summary rounds to one.
  const std::string s = " in [0-9]+\\.[0-9]{3} s";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string expected_out;
    // In the last row {4} stands for three lines about a.png and one about the missing file. They
    // may come in any order because the two pictures are worked on at the same time, but the
    // summary must follow them. The single picture above it has a fixed order and no summary.
    std::string err_pattern;  // the whole of standard error
  } cases[] = {
      {{"make", a, "-q"}, 0, "", ""},
      {{"make", a, missing, "--quiet", "--out-dir", out},
       1,
       "",
       "glimmora-cli: " + missing + ": There is no such file\\.\n"},
      {{"make", a, "--out-dir", out}, 0, out + "/a_icon.png\n", ""},
      {{"make", a, "-v", "--out-dir", out, "--size-mode", "ui"},
       0,
       out + "/a_icon.png\n",
       "glimmora-cli: " + a + ": read 300 x 100 pixels" + s + "\n" + "glimmora-cli: " + a +
           ": made a 48 x 48 icon" + s + "\n" + "glimmora-cli: " + a + ": wrote 1 file" + s + "\n"},
      {{"export", a, missing, "--verbose", "--out-dir", out},
       1,
       out + "/a_desktop.ico\n" + out + "/a_ui.png\n" + out + "/a_tooltip.png\n",
       "(glimmora-cli: " + a + ": (read 300 x 100 pixels|made a 256 x 256 icon|wrote 3 files)" + s +
           "\n|glimmora-cli: " + missing +
           ": There is no such file\\.\n){4}glimmora-cli: 2 pictures, 1 done, 1 failed, [0-9.]+ "
           "s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = cli(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.expected_out);
    // regex_match has to cover the whole of standard error, so an empty pattern demands complete
    // silence.
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err_pattern))) << r.err;
  }
}

// The man page lists every option that --help shows, and every exit status.
TEST_F(CliTest, ManPageListsEveryOptionAndExitStatus) {
  // The page is read from the build folder, so the build has to have put it there before this test
  // runs.
  std::ifstream file(std::string(GLIMMORA_BINARY_DIR) + "/data/glimmora-cli.1");
  ASSERT_TRUE(file.good());
  std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Undo roff's escaped hyphens: "\\-\\-edges" is "--edges".
  for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) {
    // Removes just the backslash. The position then points at the hyphen, and the search goes on
    // from there, so both escapes of a double hyphen are found.
    page.erase(at, 1);
  }
  std::size_t options = 0;
  for (const char* command : {"make", "export"}) {
    const auto help = cli({command, "--help"});
    ASSERT_EQ(help.exit_code, 0);
    // An option has to follow the start, a space or a comma, so the hyphen inside "--size-mode"
    // does not begin a second one. From "  -j, --jobs N" it takes "-j" and "--jobs". The pattern
    // is a named variable because the iterator keeps a pointer to it.
    const std::regex option("(^|[ ,])(--?[a-z][a-z-]*)");
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
         it != std::sregex_iterator(); ++it) {
      // Group 2 is the option without the character in front of it.
      const std::string name = (*it)[2];
      // Counts each mention, including options that both commands share, since the total only has
      // to show that the pattern found something.
      ++options;
      EXPECT_NE(page.find(name), std::string::npos) << name << " (" << command << ")";
    }
  }
  EXPECT_GT(options, 15u);  // the help was read
  const std::size_t exit_status = page.find(".SH EXIT STATUS");
  ASSERT_NE(exit_status, std::string::npos);
  for (const char* status : {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n"}) {
    // The search begins at the section's heading, so a bold number earlier in the page does not
    // count. The newlines on both sides require the status to stand alone on its line.
    EXPECT_NE(page.find(status, exit_status), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace glimmora
