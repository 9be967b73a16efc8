// Glimmora as a user meets it: the real program on its own X server (no window manager), files
// dropped onto it from a second X client through XDND, the controls clicked with xdotool, and the
// result read off the screen and the disk.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/x_session.h"
#include "tests/support/requirements.h"

namespace glimmora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr Rgb kAccent{0x00, 0xb4, 0xff};  // accent buttons: "📁 Browse Image", "✨ Make Icon"
constexpr char kSourceGeometry[] = "160x120+1100+880";
constexpr int kSourceX = 1180;
constexpr int kSourceY = 940;

// Where Glimmora's controls are on the screen, found from its window tree: Tk keeps each
// widget's X window in creation order, and the layout is built in a fixed order.
struct Controls {
  Rect main;
  Rect browse;
  Rect size_combo;
  Rect make;
  Rect save;
  Rect export_all;
  Rect status;
  Rect canvas;
  Rect strip;
};

class GlimmoraEndToEnd : public testing::Test {
 protected:
  GlimmoraEndToEnd() = default;
  // Glimmora on a screen of this size.
  GlimmoraEndToEnd(int screen_width, int screen_height) : x_(screen_width, screen_height) {}

  void SetUp() override {
    if (!fs::exists(built_program("Glimmora")))
      GTEST_SKIP() << "Glimmora is not built";
    GLIMMORA_NEEDS_X_TOOLS();
    ASSERT_TRUE(x_.ok()) << x_.error();
    files_ = x_.scratch() / "work folder";
    fs::create_directories(files_);
    std::vector<std::string> argv = launcher();
    argv.push_back(built_program("Glimmora"));
    for (std::string& arg : arguments())
      argv.push_back(std::move(arg));
    // A program's working folder is where a relative `touch` would land.
    app_ = &x_.start(argv, "glimmora.log", {}, files_);
    const std::optional<unsigned long> window = x_.wait_for_window("--class", "^glimmora$", 60s);
    ASSERT_TRUE(window) << "no Glimmora window: " << app_->output();
    window_ = *window;
    ASSERT_NO_FATAL_FAILURE(check_layout());
  }

  // What Glimmora is started with after its name; files_ exists already.
  virtual std::vector<std::string> arguments() { return {}; }
  // What runs Glimmora (its name and arguments follow); empty: Glimmora itself.
  virtual std::vector<std::string> launcher() { return {}; }

  void TearDown() override {
    if (app_ != nullptr) {
      // Nothing a user does here fails: no background error from a handler, no report that fell
      // back to standard output, no sanitizer finding.
      const std::string output = app_->output();
      for (const char* sign : {"Error in Tk callback", "ERROR [", "runtime error", "Sanitizer"})
        EXPECT_EQ(output.find(sign), std::string::npos) << output;
    }
    if (HasFailure() && x_.ok()) {
      const fs::path shot =
          fs::temp_directory_path() /
          (std::string("glimmora-e2e-") +
           testing::UnitTest::GetInstance()->current_test_info()->name() + ".ppm");
      x_.screenshot().save_ppm(shot);
      std::cerr << "screen at the failure: " << shot << "\nGlimmora's output:\n"
                << (app_ != nullptr ? app_->output() : "") << "\n";
    }
  }

  // The controls as they are placed now: the layout moves when a button's style changes its
  // width (the pulse after "✨ Make Icon" does), so tests look them up before each use.
  Controls controls() {
    Controls c;
    // The frame holds the menu bar and the main window "."; the main window is the larger.
    const std::vector<XSession::Window> outer = x_.children(window_);
    if (outer.empty())
      return c;
    XSession::Window main = outer.front();
    for (const auto& w : outer)
      if (w.rect.width * w.rect.height > main.rect.width * main.rect.height)
        main = w;
    c.main = main.rect;
    // ".": the left panel and the right-hand area, the two largest, left to right; once it has
    // been shown, also the loading bar's small frame over the right-hand area's corner.
    std::vector<XSession::Window> top = x_.children(main.id);
    if (top.size() < 2)
      return c;
    const auto area = [](const XSession::Window& w) { return w.rect.width * w.rect.height; };
    std::sort(top.begin(), top.end(),
              [&](const auto& a, const auto& b) { return area(a) > area(b); });
    top.resize(2);
    std::sort(top.begin(), top.end(),
              [](const auto& a, const auto& b) { return a.rect.x < b.rect.x; });
    const std::vector<XSession::Window> left = x_.children(top[0].id);
    const std::vector<XSession::Window> right = x_.children(top[1].id);
    if (left.size() != 16 || right.size() != 4)
      return c;
    c.browse = left[2].rect;
    c.size_combo = left[6].rect;
    c.make = left[13].rect;
    c.status = left[15].rect;
    const std::vector<XSession::Window> buttons = x_.children(left[14].id);
    if (buttons.size() == 2) {
      c.save = buttons[0].rect;
      c.export_all = buttons[1].rect;
    }
    c.canvas = right[1].rect;  // between the "Live Preview" header and the size strip
    c.strip = right[2].rect;
    return c;
  }

  void check_layout() {
    // The window appears before Tk has made and drawn all of its widgets: wait for them.
    const auto drawn = [&](const Screenshot& shot) {
      const Controls c = controls();
      return c.canvas.width > 0 && c.export_all.width > 0 &&
             shot.at(c.browse.x + 8, c.browse.center_y()) == kAccent &&
             shot.at(c.make.x + 8, c.make.center_y()) == kAccent;
    };
    const Screenshot shot = x_.wait_screen(drawn, 60s);
    const Controls c = controls();
    ASSERT_GT(c.canvas.width, 0) << "the window tree is not the expected layout";
    ASSERT_GT(c.export_all.width, 0) << "no row of two save buttons";
    // The two accent buttons are where the tree says.
    EXPECT_EQ(shot.at(c.browse.x + 8, c.browse.center_y()), kAccent);
    EXPECT_EQ(shot.at(c.make.x + 8, c.make.center_y()), kAccent);
  }

  void click_center(const Rect& r) { x_.click(r.center_x(), r.center_y()); }

  // Drags `uris` from a fresh drag source onto the canvas and waits until the drag has ended.
  void drop(const std::vector<std::string>& uris) {
    std::vector<std::string> argv = {"wish", GLIMMORA_SOURCE_DIR "/tests/e2e/xdnd_source.tcl",
                                     kSourceGeometry};
    argv.insert(argv.end(), uris.begin(), uris.end());
    Child& source = x_.start(argv, "source-" + std::to_string(++sources_) + ".log");
    ASSERT_TRUE(x_.wait_for_window("--name", "^xdnd source$", 30s)) << source.output();
    const Rect canvas = controls().canvas;
    x_.drag(kSourceX, kSourceY, canvas.center_x(), canvas.center_y(),
            [&] { return source.wait_output("accepted", 30s); });
    EXPECT_TRUE(source.wait_output("drag-end", 30s)) << source.output();
    source.signal_group(SIGTERM);
    source.wait_exit(30s);
  }

  // Waits until the canvas shows a block of exactly `width` x `height` pixels of `colour`.
  bool canvas_shows(Rgb colour, int width, int height, int tolerance = 0,
                    std::chrono::milliseconds timeout = 30s) {
    const auto shows = [&](const Screenshot& shot) {
      const Screenshot::Match m = shot.find(colour, tolerance, controls().canvas);
      return m.count == static_cast<long>(width) * height && m.box.width == width &&
             m.box.height == height;
    };
    return shows(x_.wait_screen(shows, timeout));
  }

  // Waits until a thread of Glimmora other than its UI thread is running on a processor, as the
  // task queue's worker (and the image library's helpers) do while an icon is made.
  bool worker_busy(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const fs::path tasks = "/proc/" + std::to_string(app_->pid()) + "/task";
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      for (const auto& task : fs::directory_iterator(tasks, ec)) {
        if (task.path().filename() == std::to_string(app_->pid()))
          continue;
        const std::string stat = read_text(task.path() / "stat");
        const auto close_paren = stat.rfind(')');
        if (close_paren != std::string::npos && close_paren + 2 < stat.size() &&
            stat[close_paren + 2] == 'R')
          return true;
      }
      XSession::sleep(2ms);
    }
    return false;
  }

  long canvas_count(Rgb colour) { return x_.screenshot().find(colour, 0, controls().canvas).count; }

  XSession x_;
  fs::path files_;
  Child* app_ = nullptr;
  unsigned long window_ = 0;
  int sources_ = 0;
};

TEST_F(GlimmoraEndToEnd, WindowCarriesTheDesktopEntrysClassTitleAndSizes) {
  EXPECT_EQ(x_.wm_class(window_), "\"glimmora\", \"glimmora\"");
  EXPECT_EQ(controls().main.width, 980);
  // 700 tall: the left panel needs 669 pixels with this machine's fonts, with the larger save
  // button of a pulse and the longest status text (a little more only where fonts are larger).
  EXPECT_EQ(controls().main.height, 700);
  // What a window manager reads: the title and the smallest size it may give the window.
  EXPECT_EQ(x_.run({"xdotool", "getwindowname", std::to_string(window_)}).out, "Glimmora\n");
  const ProcessResult hints = x_.run({"xprop", "-id", std::to_string(window_), "WM_NORMAL_HINTS"});
  EXPECT_NE(hints.out.find("minimum size: 920 by 640"), std::string::npos) << hints.out;
}

// Every name opens its own file; nothing in a name is run or substituted.
TEST_F(GlimmoraEndToEnd, DroppedFilesOpenWhateverTheirNames) {
  GLIMMORA_NEEDS(fixtures::program_on_path("wish") && fixtures::tkdnd_installed(),
                 "wish and tkdnd are not installed (packages tk8.6, tkdnd)");
  struct Case {
    const char* what;
    std::string name;
    Rgb colour;
  };
  const std::vector<Case> cases = {
      {"blanks", "my holiday photo.png", {200, 40, 40}},
      {"braces", "{braces} and }{ inside.png", {40, 200, 40}},
      {"a Tcl command", "[exec touch pwned].png", {40, 40, 200}},
      {"variables", "$HOME and $env(HOME).png", {200, 200, 40}},
      {"percent signs", "100% %20 %41 %D %W.png", {200, 40, 200}},
      {"a double quote", "say \"cheese\".png", {40, 200, 200}},
      {"a backslash", "back\\slash\\n.png", {120, 60, 20}},
      {"non-ASCII", "caf\xc3\xa9 \xf0\x9f\x93\x81.png", {20, 120, 60}},
  };
  const fs::path folder = files_ / "dropped {files} 100%";
  fs::create_directories(folder);
  std::optional<Rgb> previous;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = folder / c.name;
    write_solid_png(path, 120, 90, c.colour);
    ASSERT_NO_FATAL_FAILURE(drop({file_uri(path.string())}));
    EXPECT_TRUE(canvas_shows(c.colour, 120, 90)) << "the dropped image is not on the canvas";
    if (previous) {
      EXPECT_EQ(canvas_count(*previous), 0) << "the previous image is still shown";
    }
    previous = c.colour;
  }
  EXPECT_FALSE(fs::exists(files_ / "pwned"));
  EXPECT_FALSE(fs::exists(folder / "pwned"));

  // Two files at once open neither: the last picture stays.
  const fs::path a = folder / "two a.png", b = folder / "two b.png";
  write_solid_png(a, 120, 90, {250, 120, 0});
  write_solid_png(b, 120, 90, {0, 120, 250});
  ASSERT_NO_FATAL_FAILURE(drop({file_uri(a.string()), file_uri(b.string())}));
  // The drop handler has run by the end of the drag (the source hears "finished" only after it),
  // so the picture on the canvas is the one the refusal left.
  EXPECT_TRUE(canvas_shows(cases.back().colour, 120, 90));
  EXPECT_EQ(canvas_count({250, 120, 0}), 0);
  EXPECT_EQ(canvas_count({0, 120, 250}), 0);
}

// "📁 Browse Image" opens Tk's own file dialog; a full path typed into its file-name field (a
// folder with a blank in its name) and Return open that picture.
TEST_F(GlimmoraEndToEnd, BrowseImageOpensTheFileTypedIntoTheDialog) {
  const Rgb colour{150, 90, 210};
  const fs::path folder = files_ / "my pictures";
  fs::create_directories(folder);
  const fs::path path = folder / "logo.png";
  write_solid_png(path, 130, 100, colour);

  click_center(controls().browse);
  const std::optional<unsigned long> dialog = x_.wait_for_window("--class", "^TkFDialog$", 30s);
  ASSERT_TRUE(dialog) << "no file dialog opened";
  // Give the dialog the keyboard as a window manager would when it maps; the dialog itself puts
  // Tk's focus on its file-name field, so the typing goes there without a click on it.
  ASSERT_TRUE(x_.xdotool({"windowfocus", "--sync", std::to_string(*dialog)}));
  ASSERT_TRUE(x_.xdotool({"type", "--delay", "20", path.string()}));
  x_.keys(*dialog, {"Return"});
  EXPECT_TRUE(x_.wait_gone(*dialog, 30s)) << "the dialog did not close on Return";
  EXPECT_TRUE(canvas_shows(colour, 130, 100)) << "the chosen image is not on the canvas";
}

// Open an image, choose "UI Icon", make the icon, see it magnified, export all sizes.
TEST_F(GlimmoraEndToEnd, MakeUiIconAndExportAllSizes) {
  GLIMMORA_NEEDS(fixtures::program_on_path("wish") && fixtures::tkdnd_installed(),
                 "wish and tkdnd are not installed (packages tk8.6, tkdnd)");
  const Rgb green{40, 170, 70};
  const fs::path folder = files_ / "my icons";
  fs::create_directories(folder);
  write_solid_png(folder / "logo.png", 150, 150, green);
  ASSERT_NO_FATAL_FAILURE(drop({file_uri((folder / "logo.png").string())}));
  ASSERT_TRUE(canvas_shows(green, 150, 150));

  // The combo box's list drops down below it; "UI Icon" is its third entry of four.
  click_center(controls().size_combo);
  const std::optional<unsigned long> popdown =
      x_.wait_for_window("--class", "^ComboboxPopdown$", 30s);
  ASSERT_TRUE(popdown) << "the list of size modes did not open";
  const std::optional<Rect> list = x_.geometry(*popdown);
  ASSERT_TRUE(list);
  x_.click(list->center_x(), list->y + list->height * 5 / 8);
  EXPECT_TRUE(x_.wait_gone(*popdown, 30s));

  click_center(controls().make);
  // A 48 x 48 icon is shown eight times magnified. The square picture fills it, so the block is
  // the whole 384 x 384 (a resize of one flat colour may be off by a level or two).
  EXPECT_TRUE(canvas_shows(green, 384, 384, 2, 60s)) << "the magnified icon is not shown";

  click_center(controls().export_all);
  const std::optional<unsigned long> box =
      x_.wait_for_window("--name", "^All Sizes Exported$", 30s);
  ASSERT_TRUE(box) << "no \"All Sizes Exported\" box";
  x_.keys(*box, {"Return"});
  EXPECT_TRUE(x_.wait_gone(*box, 30s)) << "Return did not close the box";

  const ProcessResult ico = x_.run({"icotool", "-l", (folder / "logo_desktop.ico").string()});
  EXPECT_EQ(ico.exit_code, 0) << ico.err;
  EXPECT_NE(ico.out.find("--width=256 --height=256"), std::string::npos) << ico.out;
  EXPECT_EQ(png_size(folder / "logo_ui.png"), std::pair(48, 48));
  EXPECT_EQ(png_size(folder / "logo_tooltip.png"), std::pair(24, 24));
}

// Closing the window the way a window manager's close button does, while an icon is being made
// from a large image, ends the program with success. That the worker never holds the process up
// is shown without a clock by TaskQueueExit (a task that would sleep for two minutes); here the
// whole program is checked to end while its worker is busy.
TEST_F(GlimmoraEndToEnd, ClosingDuringALongMakeEndsTheProgramPromptly) {
  const Rgb colour{90, 60, 160};
  const fs::path big = files_ / "big.png";
  write_solid_png(big, 7000, 7000, colour);
  ASSERT_NO_FATAL_FAILURE(drop({file_uri(big.string())}));
  // The preview is the square image fitted into the canvas (at most 620 pixels, and leaving a
  // few pixels around it for its frame): a square of the colour, nearly as large as the canvas
  // allows.
  const auto covered = [&](const Screenshot& shot) {
    const Rect canvas = controls().canvas;
    const long count = shot.find(colour, 0, canvas).count;
    const long side = std::lround(std::sqrt(static_cast<double>(count)));
    const long room = std::min({canvas.width, canvas.height, 620});
    return side * side == count && side <= room && side >= room - 16;
  };
  ASSERT_TRUE(covered(x_.wait_screen(covered, 60s)));

  click_center(controls().make);
  ASSERT_TRUE(worker_busy(30s)) << "no thread besides the UI thread started working";
  ASSERT_TRUE(x_.send_delete_window(window_));
  const std::optional<int> code = app_->wait_exit(60s);
  ASSERT_TRUE(code) << "Glimmora still runs 60 s after the close request";
  EXPECT_EQ(*code, 0);
}

// The keyboard works as soon as the window has the focus: Ctrl+Q ends the program.
TEST_F(GlimmoraEndToEnd, ControlQQuits) {
  x_.keys(window_, {"ctrl+q"});
  EXPECT_EQ(app_->wait_exit(30s), 0) << app_->output();
}

// `Glimmora FILE` from a terminal: a relative name names the file in the caller's folder.
class GlimmoraWithFile : public GlimmoraEndToEnd {
 protected:
  static constexpr Rgb kColour{30, 160, 90};
  std::vector<std::string> arguments() override {
    fs::create_directories(files_ / "my pics");
    write_solid_png(files_ / "my pics" / "logo $1 100%.png", 140, 70, kColour);
    return {"my pics/logo $1 100%.png"};
  }
};

TEST_F(GlimmoraWithFile, OpensTheFileNamedOnTheCommandLine) {
  EXPECT_TRUE(canvas_shows(kColour, 140, 70)) << "the named image is not on the canvas";
}

// Without tkdnd (hidden here by an empty file system mounted over its folder, in a mount
// namespace of Glimmora's own) the window starts all the same and opens the named file; the one
// note about drops goes to standard error, nothing to standard output.
class GlimmoraWithoutTkdnd : public GlimmoraEndToEnd {
 protected:
  static constexpr Rgb kColour{200, 90, 30};
  static constexpr const char* kTkdndDir = "/usr/lib/tkdnd2.6";
  void SetUp() override {
    GLIMMORA_NEEDS_ROOT();
    GLIMMORA_NEEDS(fixtures::program_on_path("unshare") && fs::is_directory(kTkdndDir),
                   std::string("unshare (util-linux) or ") + kTkdndDir + " is missing");
    GlimmoraEndToEnd::SetUp();
  }
  std::vector<std::string> launcher() override {
    stdout_file_ = x_.scratch() / "stdout.txt";
    return {"unshare",
            "--mount",
            "sh",
            "-c",
            "out=$1; shift; mount -t tmpfs tmpfs \"$0\" && exec \"$@\" >\"$out\"",
            kTkdndDir,
            stdout_file_.string()};
  }
  std::vector<std::string> arguments() override {
    write_solid_png(files_ / "logo.png", 150, 80, kColour);
    return {"logo.png"};
  }
  fs::path stdout_file_;
};

TEST_F(GlimmoraWithoutTkdnd, StartsOpensTheFileAndSaysDropsNeedTkdndOnStandardError) {
  EXPECT_TRUE(canvas_shows(kColour, 150, 80)) << "the named image is not on the canvas";
  EXPECT_TRUE(app_->running()) << app_->output();
  EXPECT_TRUE(app_->wait_output("Glimmora: dropping files is off, tkdnd could not be loaded", 30s))
      << app_->output();
  EXPECT_EQ(read_text(stdout_file_), "");
  x_.keys(window_, {"ctrl+q"});
  EXPECT_EQ(app_->wait_exit(30s), 0) << app_->output();
}

// Anything but one readable image gives the usual report and an empty window.
class GlimmoraWithMissingFile : public GlimmoraEndToEnd {
 protected:
  std::vector<std::string> arguments() override { return {"no such picture.png"}; }
};

TEST_F(GlimmoraWithMissingFile, ReportsLoadFailedAndShowsAnEmptyWindow) {
  const std::optional<unsigned long> box = x_.wait_for_window("--name", "^Load Failed$", 60s);
  ASSERT_TRUE(box) << "no Load Failed report";
  // The box opens while the window is first mapped and still takes the keyboard.
  x_.keys(*box, {"Return"});
  EXPECT_TRUE(x_.wait_gone(*box, 30s)) << "Return did not close the start-up report";
  // Nothing but the canvas's own background: no checkerboard square of a picture.
  EXPECT_EQ(canvas_count({0x3a, 0x3a, 0x3a}), 0);
}

// --help and --version print and exit without a window: they work with no display at all.
TEST(GlimmoraCommandLine, HelpAndVersionNeedNoDisplay) {
  if (!fs::exists(built_program("Glimmora")))
    GTEST_SKIP() << "Glimmora is not built";
  const std::map<std::string, std::string> no_display = {{"DISPLAY", ""}};
  const ProcessResult help = run_process({built_program("Glimmora"), "--help"}, no_display);
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_TRUE(help.out.starts_with("Usage: glimmora [FILE]\n")) << help.out;
  const ProcessResult version = run_process({built_program("Glimmora"), "--version"}, no_display);
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out, std::string("Glimmora ") + GLIMMORA_VERSION + "\n");
  const ProcessResult wrong = run_process({built_program("Glimmora"), "--frobnicate"}, no_display);
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err,
            "Glimmora: unknown option \"--frobnicate\"\n"
            "Try \"Glimmora --help\" for more information.\n");
}

// On a 1366 x 768 laptop screen the window with its menu bar keeps 60 pixels free for the
// desktop's panels, and still shows every control: the status line, the preview canvas with the
// room of a made icon's preview, and under it the size strip with the icon just made.
class GlimmoraOnALaptopScreen : public GlimmoraEndToEnd {
 protected:
  static constexpr Rgb kColour{200, 40, 120};
  GlimmoraOnALaptopScreen() : GlimmoraEndToEnd(1366, 768) {}
  std::vector<std::string> arguments() override {
    write_solid_png(files_ / "logo.png", 200, 120, kColour);
    return {"logo.png"};
  }
};

TEST_F(GlimmoraOnALaptopScreen, WindowFitsWithEveryControlShown) {
  const std::optional<Rect> frame = x_.geometry(window_);
  ASSERT_TRUE(frame);
  EXPECT_LE(frame->y + frame->height, 768 - 60) << "the window with its menu bar";
  EXPECT_TRUE(canvas_shows(kColour, 200, 120)) << "the named image is not on the canvas";
  click_center(controls().make);
  // The strip's light tiles show the icon (the picture's colour) on their own colour.
  const Rgb light{0xe0, 0xe0, 0xff};
  const auto strip_filled = [&](const Screenshot& shot) {
    const Rect strip = controls().strip;
    return shot.find(light, 0, strip).count > 500 && shot.find(kColour, 0, strip).count > 500;
  };
  EXPECT_TRUE(strip_filled(x_.wait_screen(strip_filled, 60s))) << "no icon in the size strip";
  const Controls c = controls();
  for (const auto& [what, rect] :
       {std::pair{"status line", c.status}, std::pair{"canvas", c.canvas},
        std::pair{"size strip", c.strip}}) {
    SCOPED_TRACE(what);
    EXPECT_GE(rect.y, c.main.y);
    EXPECT_LE(rect.bottom(), c.main.bottom());
    EXPECT_GT(rect.height, 10);
  }
  EXPECT_GE(c.canvas.height, 384);
  EXPECT_GE(c.canvas.width, 384);
  EXPECT_GE(c.strip.y, c.canvas.bottom());
}

// On a denser screen the window grows with its fonts: at 192 dpi it is twice the size it has at
// 96 dpi, and the preview keeps its 620 pixels.
TEST(GlimmoraHiDpi, WindowScalesWithTheDisplay) {
  if (!fs::exists(built_program("Glimmora")))
    GTEST_SKIP() << "Glimmora is not built";
  GLIMMORA_NEEDS_X_TOOLS();
  struct Case {
    int dpi;
    int width;
    const char* minimum;
  };
  for (const Case& c :
       {Case{96, 980, "minimum size: 920 by 640"}, Case{192, 1960, "minimum size: 1840 by 1280"}}) {
    SCOPED_TRACE(c.dpi);
    XSession x(2560, 2048, c.dpi);
    ASSERT_TRUE(x.ok()) << x.error();
    Child& app = x.start({built_program("Glimmora")}, "glimmora.log");
    const std::optional<unsigned long> window = x.wait_for_window("--class", "^glimmora$", 60s);
    ASSERT_TRUE(window) << app.output();
    const ProcessResult hints = x.run({"xprop", "-id", std::to_string(*window), "WM_NORMAL_HINTS"});
    EXPECT_NE(hints.out.find(c.minimum), std::string::npos) << hints.out;
    const std::optional<Rect> frame = x.geometry(*window);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, c.width);
    EXPECT_GE(frame->height, c.width * 700 / 980);
  }
}

}  // namespace
}  // namespace glimmora::test
