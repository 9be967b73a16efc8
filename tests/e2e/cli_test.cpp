// glimmora-cli as a user's script runs it: real files in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "tests/e2e/run_process.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace glimmora {
namespace {

namespace fs = std::filesystem;
using fixtures::bar_image;
using fixtures::read_bytes;
using test::run_process;

class CliTest : public testing::Test {
 protected:
  void SetUp() override {
    imaging::init_imaging("cli_tests");
    fs::permissions(dir_.path(), fs::perms::all);
  }

  std::string write_source(const std::string& name) {
    const fs::path path = dir_ / name;
    imaging::write_file_atomically(path, imaging::encode_png(bar_image()));
    return path.string();
  }

  test::ProcessResult cli(std::vector<std::string> args) {
    args.insert(args.begin(), test::built_program("glimmora-cli"));
    return run_process(args);
  }

  static imaging::Size size_of(const std::string& path) {
    const imaging::Image img = imaging::decode_file(path);
    return {img.width(), img.height()};
  }

  fixtures::TempDir dir_{"glimmora-cli"};
};

TEST_F(CliTest, MakeWritesTheIconBesideTheInputByDefault) {
  const std::string source = write_source("logo.png");
  const auto r = cli({"make", source});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string out = (dir_ / "logo_icon.png").string();
  EXPECT_EQ(r.out, out + "\n");
  EXPECT_EQ(size_of(out), (imaging::Size{256, 256}));
}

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
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"make", source, "-o", (dir_ / "out.png").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = cli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(size_of((dir_ / "out.png").string()), c.size) << c.options[1];
  }
}

TEST_F(CliTest, BackgroundAndEdgesChooseTheRemoval) {
  // A white page with a faint outline on white, 40 x 30: the page is 30 x 20 from (5, 5).
  const fs::path source = dir_ / "page.png";
  imaging::write_file_atomically(
      source, imaging::encode_png(fixtures::make_image(40, 30, [](int x, int y) {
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
  for (const std::string command : {"make", "export"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(command + " " + testing::PrintToString(c.options));
      std::vector<std::string> args = {command, source.string(), "--size-mode", "unchanged"};
      if (command == "export") {
        args = {command, source.string()};
      }
      args.insert(args.end(), c.options.begin(), c.options.end());
      const auto r = cli(args);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const std::string out =
          (dir_ / (command == "make" ? "page_icon.png" : "page_ui.png")).string();
      const imaging::Image icon = imaging::decode_file(out);
      EXPECT_EQ(icon.pixel(icon.width() / 2, icon.height() / 2)[3], c.page_kept ? 255 : 0);
    }
  }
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

// Two dark frames on white, 48 x 32, each around a white opening: A's is 6 x 6 at (8, 12), B's
// 10 x 10 at (29, 11). Their sizes tell in any icon which of them a choice kept.
fs::path write_frames(const fs::path& path) {
  imaging::write_file_atomically(
      path, imaging::encode_png(fixtures::make_image(48, 32, [](int x, int y) {
        auto frame = [&](int left, int top, int right, int bottom, int thickness) {
          return x >= left && x < right && y >= top && y < bottom &&
                 !(x >= left + thickness && x < right - thickness && y >= top + thickness &&
                   y < bottom - thickness);
        };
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
      count += px[0] == 255 && px[1] == 255 && px[2] == 255 && px[3] == 255 ? 1 : 0;
    }
  }
  return count;
}

TEST_F(CliTest, RemoveAtAndKeepAtChooseOpeningsInOrder) {
  const fs::path source = write_frames(dir_ / "frames.png");
  // Points in the input's own pixels, whatever the transforms; A = 36 pixels, B = 100.
  struct Case {
    std::vector<std::string> options;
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
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = cli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(opaque_white(imaging::decode_file((dir_ / "out.png").string())), c.kept);
  }
}

TEST_F(CliTest, ExportCarriesTheChoicesIntoEveryFile) {
  const fs::path source = write_frames(dir_ / "frames.png");
  // B's opening after the fit: the frames' 40 x 20 content fills the width of each square icon,
  // centred; the opening's middle is at (30, 10) of the content (also mirrored top to bottom).
  auto opening_alpha = [](const std::string& path) {
    const imaging::Image icon = imaging::decode_file(path);
    const double scale = icon.width() / 40.0;
    const double top = (icon.height() - 20 * scale) / 2;
    return icon.pixel(static_cast<int>(30 * scale), static_cast<int>(top + 10 * scale))[3];
  };
  struct Case {
    std::vector<std::string> options;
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
    if (c.kept) {
      EXPECT_GE(alpha, 240);
    } else {
      EXPECT_LE(alpha, 30);
    }
    fs::remove_all(dir_ / "out");
  }
}

TEST_F(CliTest, APointThatChoosesNothingExitsWithTwoAndWritesNothing) {
  const std::string source = write_frames(dir_ / "frames.png").string();
  const std::string prefix = "glimmora-cli: " + source + ": ";
  const std::string suffix = "; nothing was written\n";
  struct Case {
    std::vector<std::string> args;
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
    EXPECT_EQ(names, std::vector<std::string>{"frames.png"});
  }
  // A point that is not a point is a usage error.
  const auto r = cli({"make", source, "--keep-at", "10;14"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("--keep-at"), std::string::npos) << r.err;
  for (const char* option : {"--remove-at", "--keep-at"}) {
    for (const char* command : {"make", "export"}) {
      EXPECT_NE(cli({command, "--help"}).out.find(option), std::string::npos)
          << command << " " << option;
    }
  }
}

TEST_F(CliTest, ExportWritesTheThreeSizesInTableOrder) {
  const std::string source = write_source("logo.final.png");
  fs::create_directory(dir_ / "icons");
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
    EXPECT_GT(fs::file_size(folder / "logo.final_desktop.ico"), 1000u);
  }
}

TEST_F(CliTest, NamesAreTakenLiterally) {
  const std::string names[] = {"logo.png[0]", "a b $(touch pwned) `x` %d {c}.png", "café 📁.png"};
  for (const std::string& name : names) {
    const std::string source = write_source(name);
    const std::string out = (dir_ / "out.png").string();
    const auto r = cli({"make", source, "-o", out, "--size-mode", "ui"});
    ASSERT_EQ(r.exit_code, 0) << name << ": " << r.err;
    EXPECT_EQ(size_of(out), (imaging::Size{48, 48}));
  }
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(CliTest, FailuresExitWithOneAndTheWindowsMessage) {
  const std::string source = write_source("logo.png");
  { std::ofstream(dir_ / "notes.png") << "plain text"; }
  struct Case {
    std::vector<std::string> args;
    std::string message_start;
  } cases[] = {
      {{"make", (dir_ / "missing.png").string()},
       "Load Failed: Cannot open image:\n" + (dir_ / "missing.png").string() + "\n\n"},
      {{"make", (dir_ / "notes.png").string()},
       "Load Failed: Cannot open image:\n" + (dir_ / "notes.png").string() + "\n\n"},
      {{"make", source, "--size-mode", "unchanged", "--crop", "50"},
       "Task Failed: Error in process\n\n"},
      {{"make", source, "-o", (dir_ / "no" / "such" / "x.png").string()},
       "Save Failed: Could not save the image\n\n"},
      {{"export", source, "--out-dir", (dir_ / "notes.png" / "icons").string()},
       "glimmora-cli: cannot create the folder " + (dir_ / "notes.png" / "icons").string() + ": "},
  };
  for (const Case& c : cases) {
    const auto r = cli(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[1];
    EXPECT_TRUE(r.err.starts_with(c.message_start)) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// A damaged PNG makes libvips and GLib warn; standard error holds only glimmora-cli's own report.
TEST_F(CliTest, StandardErrorHoldsOnlyOurOwnLines) {
  std::vector<std::uint8_t> bytes = read_bytes(write_source("logo.png"));
  bytes[bytes.size() / 2] ^= 0x01;  // inside the image data: its checksum no longer matches
  const fs::path damaged = dir_ / "damaged.png";
  std::ofstream(damaged, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const auto r = cli({"make", damaged.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("Load Failed: Cannot open image:\n" + damaged.string() +
                                "\n\nLoadError: The image file is damaged or incomplete ("))
      << r.err;
  for (const char* foreign : {"VIPS", "WARNING", "GLib", "**", "glimmora::"}) {
    EXPECT_EQ(r.err.find(foreign), std::string::npos) << foreign << " in: " << r.err;
  }
}

TEST_F(CliTest, ExportIntoAReadOnlyFolderWritesNothing) {
  const std::string source = write_source("logo.png");
  fs::create_directory(dir_ / "locked");
  fs::permissions(dir_ / "locked", fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  fs::permissions(source, fs::perms::all);
  // Root ignores file modes: run the tool as an unprivileged user.
  const auto r = run_process({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                              test::built_program("glimmora-cli"), "export", source, "--out-dir",
                              (dir_ / "locked").string()});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(r.err.starts_with("Save Failed: Could not save desktop size\n\n")) << r.err;
  EXPECT_TRUE(fs::is_empty(dir_ / "locked"));
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  const std::string source = write_source("logo.png");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"make"},
      {"make", source, "--crop", "51"},
      {"make", source, "--size-mode", "huge"},
      {"export", source, "--rotate", "45"},
      {"frobnicate", source},
      {"make", source, source, "-o", (dir_ / "one.png").string()},
      {"export", source, "--set", "ios"},
      {"make", source, "-j", "0"},
  };
  for (const auto& args : cases) {
    const auto r = cli(args);
    EXPECT_EQ(r.exit_code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("usage: glimmora-cli"), std::string::npos) << r.err;
  }
  const auto help = cli({"make", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* option :
       {"--size-mode", "--crop", "--tolerance", "--rotate", "--flip-h", "--flip-v", "--output"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

// The stderr lines of a run, without the final newline's empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST_F(CliTest, ManyInputsRunTogetherAndEachFailureIsOneLine) {
  const std::string a = write_source("a.png");
  const std::string b = write_source("b.png");
  const std::string missing = (dir_ / "missing.png").string();
  const std::string text = (dir_ / "notes.png").string();
  { std::ofstream(text) << "plain text"; }
  const fs::path out = dir_ / "out" / "deeper";  // created, parents too
  const auto r = cli({"make", a, missing, text, b, "--out-dir", out.string(), "-j", "2"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  for (const char* name : {"a_icon.png", "b_icon.png"}) {
    EXPECT_EQ(size_of((out / name).string()), (imaging::Size{256, 256})) << name;
    EXPECT_NE(r.out.find((out / name).string() + "\n"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(out / "missing_icon.png"));
  const std::vector<std::string> lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 3u) << r.err;
  for (const std::string& failed : {missing, text}) {
    const std::string start = "glimmora-cli: " + failed + ": Cannot open image: " + failed + ": ";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.starts_with(start); }),
              1)
        << r.err;
  }
  EXPECT_TRUE(lines.back().starts_with("glimmora-cli: 4 pictures, 2 done, 2 failed, ")) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);  // no progress line when stderr is a pipe

  // All good: exit 0, the same files whatever the number of jobs.
  for (const char* jobs : {"1", "3"}) {
    const auto again = cli({"export", a, b, "--out-dir", out.string(), "-j", jobs});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(
        lines_of(again.err).back().starts_with("glimmora-cli: 2 pictures, 2 done, 0 failed"));
    EXPECT_TRUE(fs::exists(out / "b_tooltip.png"));
  }
}

TEST_F(CliTest, InputsThatWouldWriteTheSameFileAreRefusedBeforeAnythingIsWritten) {
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  const std::string a = write_source("a/logo.png");
  const std::string b = write_source("b/logo.png");
  const std::string jpg = write_source("a/logo.jpg");
  const fs::path out = dir_ / "out";
  struct Case {
    std::vector<std::string> args;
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

TEST_F(CliTest, ProgressLineOnlyOnATerminal) {
  const std::string a = write_source("a.png");
  const std::string b = write_source("b.png");
  // script(1) gives the program a terminal; its output is what the terminal showed.
  const std::string command = "'" + test::built_program("glimmora-cli") + "' make '" + a + "' '" +
                              b + "' --out-dir '" + (dir_ / "out").string() + "'";
  const auto r = run_process({"script", "-qec", command, "/dev/null"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\r\033[K2/2  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("glimmora-cli: 2 pictures, 2 done, 0 failed, "), std::string::npos);
}

}  // namespace
}  // namespace glimmora
