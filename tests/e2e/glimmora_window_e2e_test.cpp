// Glimmora as a user meets it: the real program on its own X server (no window manager), files
// dropped onto it from a second X client through XDND, the controls clicked with xdotool, and the
// result read off the screen and the disk.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/x_session.h"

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
  Rect canvas;
};

class GlimmoraEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(built_program("Glimmora")))
      GTEST_SKIP() << "Glimmora is not built";
    ASSERT_TRUE(x_.ok()) << x_.error();
    files_ = x_.scratch() / "work folder";
    fs::create_directories(files_);
    // A program's working folder is where a relative `touch` would land.
    app_ = &x_.start({built_program("Glimmora")}, "glimmora.log", {}, files_);
    const std::optional<unsigned long> window = x_.wait_for_window("--class", "^glimmora$", 20s);
    ASSERT_TRUE(window) << "no Glimmora window: " << app_->output();
    window_ = *window;
    ASSERT_NO_FATAL_FAILURE(locate_controls());
  }

  void TearDown() override {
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

  void locate_controls() {
    // The frame holds the menu bar and the main window "."; the main window is the larger.
    std::vector<XSession::Window> outer = x_.children(window_);
    ASSERT_FALSE(outer.empty());
    XSession::Window main = outer.front();
    for (const auto& w : outer)
      if (w.rect.width * w.rect.height > main.rect.width * main.rect.height)
        main = w;
    controls_.main = main.rect;
    // ".": the loading bar's frame (made before the layout), the left panel, the right-hand area.
    const std::vector<XSession::Window> top = x_.children(main.id);
    ASSERT_EQ(top.size(), 3u);
    const std::vector<XSession::Window> left = x_.children(top[1].id);
    ASSERT_EQ(left.size(), 14u) << "the left panel's rows";
    controls_.browse = left[2].rect;
    controls_.size_combo = left[6].rect;
    controls_.make = left[11].rect;
    const std::vector<XSession::Window> buttons = x_.children(left[12].id);
    ASSERT_EQ(buttons.size(), 2u);
    controls_.save = buttons[0].rect;
    controls_.export_all = buttons[1].rect;
    const std::vector<XSession::Window> right = x_.children(top[2].id);
    ASSERT_EQ(right.size(), 3u) << "header, canvas, bottom row";
    controls_.canvas = right[1].rect;
    // The two accent buttons are where the tree says.
    const Screenshot shot = x_.screenshot();
    EXPECT_EQ(shot.at(controls_.browse.x + 8, controls_.browse.center_y()), kAccent);
    EXPECT_EQ(shot.at(controls_.make.x + 8, controls_.make.center_y()), kAccent);
  }

  // Drags `uris` from a fresh drag source onto the canvas and waits until the drag has ended.
  void drop(const std::vector<std::string>& uris) {
    std::vector<std::string> argv = {"wish", GLIMMORA_SOURCE_DIR "/tests/e2e/xdnd_source.tcl",
                                     kSourceGeometry};
    argv.insert(argv.end(), uris.begin(), uris.end());
    Child& source = x_.start(argv, "source-" + std::to_string(++sources_) + ".log");
    ASSERT_TRUE(x_.wait_for_window("--name", "^xdnd source$", 10s)) << source.output();
    x_.drag(kSourceX, kSourceY, controls_.canvas.center_x(), controls_.canvas.center_y());
    EXPECT_TRUE(source.wait_output("drag-end", 10s)) << source.output();
    source.signal_group(SIGTERM);
    source.wait_exit(5s);
  }

  // Waits until the canvas shows a block of exactly `width` x `height` pixels of `colour`.
  bool canvas_shows(Rgb colour, int width, int height, int tolerance = 0,
                    std::chrono::milliseconds timeout = 10s) {
    const auto shows = [&](const Screenshot& shot) {
      const Screenshot::Match m = shot.find(colour, tolerance, controls_.canvas);
      return m.count == static_cast<long>(width) * height && m.box.width == width &&
             m.box.height == height;
    };
    return shows(x_.wait_screen(shows, timeout));
  }

  long canvas_count(Rgb colour) { return x_.screenshot().find(colour, 0, controls_.canvas).count; }

  XSession x_;
  fs::path files_;
  Child* app_ = nullptr;
  unsigned long window_ = 0;
  Controls controls_;
  int sources_ = 0;
};

TEST_F(GlimmoraEndToEnd, WindowCarriesTheDesktopEntrysClassAndItsSize) {
  EXPECT_EQ(x_.wm_class(window_), "\"glimmora\", \"glimmora\"");
  EXPECT_EQ(controls_.main.width, 980);
  EXPECT_EQ(controls_.main.height, 700);
}

// Every name opens its own file; nothing in a name is run or substituted.
TEST_F(GlimmoraEndToEnd, DroppedFilesOpenWhateverTheirNames) {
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
  XSession::sleep(1500ms);
  EXPECT_EQ(canvas_count({250, 120, 0}), 0);
  EXPECT_EQ(canvas_count({0, 120, 250}), 0);
  EXPECT_TRUE(canvas_shows(cases.back().colour, 120, 90, 0, 1s));
}

}  // namespace
}  // namespace glimmora::test
