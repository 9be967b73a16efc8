// The size strip under the preview: the made icon at 16 to 64 px on a light and a dark tile,
// pixel for pixel what an export writes, empty whenever there is nothing to save; and the room
// the strip leaves the preview canvas.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <tuple>

#include "common/palette.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/svg.h"
#include "tests/gui/app_fixture.h"

namespace {

using app_test::AppTest;
namespace fs = std::filesystem;

// The strip photo's pixels against an image; names the first pixel that differs.
testing::AssertionResult same_pixels(const std::vector<std::uint8_t>& shown,
                                     const glimmora::imaging::Image& expected) {
  const std::vector<std::uint8_t> want = expected.to_vector();
  if (shown.size() != want.size()) {
    return testing::AssertionFailure()
           << shown.size() << " bytes shown, " << want.size() << " expected";
  }
  for (std::size_t i = 0; i < want.size(); i += 4) {
    if (!std::equal(want.begin() + i, want.begin() + i + 4, shown.begin() + i)) {
      const std::size_t pixel = i / 4;
      auto rgba = [i](const std::vector<std::uint8_t>& p) {
        return std::to_string(p[i]) + "," + std::to_string(p[i + 1]) + "," +
               std::to_string(p[i + 2]) + "," + std::to_string(p[i + 3]);
      };
      return testing::AssertionFailure()
             << "pixel (" << pixel % expected.width() << ", " << pixel / expected.width()
             << ") shows " << rgba(shown) << ", the export has " << rgba(want);
    }
  }
  return testing::AssertionSuccess();
}

// The pixels a photo shows that are not fully transparent, or where it is transparent and the
// image is not: equal when both show the same picture, whatever colour transparent pixels carry.
int visible_differences(const std::vector<std::uint8_t>& shown,
                        const glimmora::imaging::Image& img) {
  const std::vector<std::uint8_t> want = img.to_vector();
  if (shown.size() != want.size()) {
    return -1;
  }
  int differ = 0;
  for (std::size_t i = 0; i < want.size(); i += 4) {
    const bool visible = shown[i + 3] != 0 || want[i + 3] != 0;
    differ += visible && !std::equal(want.begin() + i, want.begin() + i + 4, shown.begin() + i);
  }
  return differ;
}

class SizeStripTest : public AppTest {
 protected:
  // One icon on the strip: its size, its photo and the fill of the tile under it.
  struct Tile {
    int size;
    std::string photo;
    std::string fill;
    auto operator<=>(const Tile&) const = default;
  };

  // The strip's image items with the tile each lies on (the rectangle that holds it with the
  // tile's margin on every side); fails the test when an image lies on no tile or outside the
  // strip's visible area.
  std::vector<Tile> tiles() {
    const std::string strip = app().size_strip_canvas;
    update();
    const int width = width_of(strip);
    const int height = height_of(strip);
    std::vector<std::vector<int>> rectangles;
    std::vector<std::string> fills;
    for (const std::string& id : tcl_words(strip, "find", "withtag", "all")) {
      if (tcl(strip, "type", id) == "rectangle") {
        rectangles.push_back(strip_coords(id));
        fills.push_back(tcl(strip, "itemcget", id, "-fill"));
      }
    }
    std::vector<Tile> out;
    for (const std::string& id : tcl_words(strip, "find", "withtag", "all")) {
      if (tcl(strip, "type", id) != "image") {
        continue;
      }
      const std::string photo = tcl(strip, "itemcget", id, "-image");
      const int w = std::stoi(tcl("image", "width", photo));
      const int h = std::stoi(tcl("image", "height", photo));
      const std::vector<int> at = strip_coords(id);
      EXPECT_EQ(tcl(strip, "itemcget", id, "-anchor"), "nw");
      EXPECT_TRUE(at[0] >= 0 && at[1] >= 0 && at[0] + w <= width && at[1] + h <= height)
          << photo << " at " << at[0] << "," << at[1] << " outside the strip's " << width << "x"
          << height;
      const int m = glimmora::STRIP_TILE_MARGIN;
      std::string fill;
      for (std::size_t r = 0; r < rectangles.size(); ++r) {
        const std::vector<int>& box = rectangles[r];
        if (box[0] == at[0] - m && box[1] == at[1] - m && box[2] == at[0] + w + m - 1 &&
            box[3] == at[1] + h + m - 1) {
          fill = fills[r];
        }
      }
      EXPECT_FALSE(fill.empty()) << photo << " lies on no tile";
      out.push_back({w, photo, fill});
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<int> strip_coords(const std::string& item) {
    std::vector<int> out;
    for (const std::string& c : tcl_words(app().size_strip_canvas, "coords", item)) {
      out.push_back(static_cast<int>(std::lround(std::stod(c))));
    }
    return out;
  }

  bool strip_empty() {
    return app().size_strip->empty() && tcl(app().size_strip_canvas, "find", "all").empty();
  }
};

// Every size of every kind of icon: square ones made by a size mode (one of them smaller than
// the strip's larger sizes, so enlarged like an export does) and an oblong "Unchanged" one,
// which the strip pads to squares.
TEST_F(SizeStripTest, ShowsEachSizeOfTheMadeIconOnALightAndADarkTile) {
  load("bar.png", app_test::bar_image(300, 100));
  EXPECT_TRUE(strip_empty()) << "nothing is made yet";
  for (const char* mode : {"Desktop Icon", "Tooltip Icon", "Unchanged"}) {
    SCOPED_TRACE(mode);
    app().size_mode_var->set(mode);
    ASSERT_TRUE(make_and_wait());
    const std::optional<glimmora::imaging::Image> icon = processor_.processed_image();
    ASSERT_TRUE(icon);
    const auto& photos = app().size_strip->photos();
    ASSERT_EQ(photos.size(), std::size(glimmora::STRIP_SIZES));
    std::vector<Tile> expected;
    for (std::size_t i = 0; i < photos.size(); ++i) {
      const int size = glimmora::STRIP_SIZES[i];
      SCOPED_TRACE(size);
      EXPECT_EQ(photos[i]->width(), size);
      EXPECT_EQ(photos[i]->height(), size);
      // What an export writes for this size, alpha and all.
      EXPECT_TRUE(
          same_pixels(photos[i]->get_rgba(), glimmora::imaging::fit_and_pad(*icon, {size, size})));
      expected.push_back({size, photos[i]->name(), glimmora::palette::TEXT_PRIMARY});
      expected.push_back({size, photos[i]->name(), glimmora::palette::CANVAS_BG});
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tiles(), expected);
    std::vector<std::string> labels;
    for (const std::string& id : tcl_words(app().size_strip_canvas, "find", "all")) {
      if (tcl(app().size_strip_canvas, "type", id) == "text") {
        labels.push_back(tcl(app().size_strip_canvas, "itemcget", id, "-text"));
      }
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"16 px", "24 px", "32 px", "48 px", "64 px"}));
  }
}

// For an SVG picture each size is the vector rendered at that size, as its exports are: a grid of
// 1-unit lines, 13 units wide once trimmed, falls on whole pixels at 16 px, where a fit of the
// 256 px icon would blur it.
TEST_F(SizeStripTest, VectorPictureShowsEachSizeRenderedFromTheVector) {
  const std::string path = (fs::path(files_.path()) / "grid.svg").string();
  app_test::write_text(path, glimmora::fixtures::grid_doc());
  app()._load_image(path);
  wait_for_image();
  app().size_mode_var->set("Desktop Icon");
  ASSERT_TRUE(make_and_wait());
  const auto& photos = app().size_strip->photos();
  ASSERT_EQ(photos.size(), std::size(glimmora::STRIP_SIZES));
  ASSERT_EQ(glimmora::STRIP_SIZES[0], 16);
  const glimmora::imaging::Picture picture = glimmora::imaging::decode_picture(path);
  ASSERT_TRUE(picture.vector);
  const glimmora::imaging::Image rendered = glimmora::imaging::render_vector(
      *picture.vector, glimmora::imaging::scale_for_side(*picture.vector, 16));
  ASSERT_EQ(rendered.width(), 16);
  EXPECT_EQ(visible_differences(photos[0]->get_rgba(), rendered), 0);
  const std::optional<glimmora::imaging::Image> icon = processor_.processed_image();
  ASSERT_TRUE(icon);
  EXPECT_GT(
      visible_differences(photos[0]->get_rgba(), glimmora::imaging::fit_and_pad(*icon, {16, 16})),
      16)
      << "the 16 px tile is the large icon fitted, not the rendering";
  // Every size is the file a set writes for it.
  const auto source = processor_.icon_source();
  ASSERT_TRUE(source);
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const int size = glimmora::STRIP_SIZES[i];
    EXPECT_TRUE(same_pixels(photos[i]->get_rgba(), source->square(size))) << size;
  }
}

// The strip shows an icon exactly while it can be saved: every step that disables Save Single and
// Export All Sizes empties it, and a refused open, which leaves the icon saveable, keeps it.
TEST_F(SizeStripTest, EmptiesWheneverSavingIsDisabled) {
  load("bar.png", app_test::bar_image(300, 100));
  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"rotate", [&] { interp().call(app().rotate_btn, "invoke"); }},
      {"flip horizontally", [&] { interp().call(app().flip_h_btn, "invoke"); }},
      {"flip vertically", [&] { interp().call(app().flip_v_btn, "invoke"); }},
      {"reset", [&] { interp().call(app().reset_btn, "invoke"); }},
      {"load", [&] { load("other.png", app_test::gradient_image(120, 90)); }},
      {"failed make",
       [&] {
         // "Unchanged" at 50 % keeps no pixel; the failure is reported in a box.
         app().size_mode_var->set("Unchanged");
         interp().call(app().crop_scale, "set", 50);
         dialogs().answer("tk_messageBox", "ok");
         ASSERT_TRUE(make_and_wait());
         ASSERT_EQ(status(), "❌ Processing failed");
         app().size_mode_var->set("Desktop Icon");
         interp().call(app().crop_scale, "set", 0);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(make_and_wait());
    ASSERT_EQ(state(app().save_btn), "normal");
    ASSERT_FALSE(strip_empty());
    step.run();
    EXPECT_EQ(state(app().save_btn), "disabled");
    EXPECT_TRUE(strip_empty());
  }

  ASSERT_TRUE(make_and_wait());
  const std::vector<Tile> made = tiles();
  const std::string broken = (fs::path(files_.path()) / "broken.png").string();
  app_test::write_text(broken, "\x89PNG\r\n\x1a\nbroken");
  dialogs().answer("tk_messageBox", "ok");
  app()._load_image(broken);
  wait_for_image();
  EXPECT_EQ(state(app().save_btn), "normal");
  EXPECT_EQ(tiles().size(), made.size());
  ASSERT_EQ(app().size_strip->photos().size(), std::size(glimmora::STRIP_SIZES));
  EXPECT_TRUE(same_pixels(app().size_strip->photos()[4]->get_rgba(),
                          glimmora::imaging::fit_and_pad(*processor_.processed_image(), {64, 64})));

  // The same while the make still runs: the open queues behind it and turns saving off before
  // the strip arrives; once refused, the new icon is saveable and its strip is shown.
  interp().call(app().crop_scale, "set", 20);
  const auto before = processor_.processed_image()->to_vector();
  app()._make_icon();
  dialogs().answer("tk_messageBox", "ok");
  app()._load_image(broken);
  ASSERT_TRUE(pump_until([&] {
    return !app().loading->active && !app().busy_with_icon() && !app().busy_with_image();
  }));
  ASSERT_NE(processor_.processed_image()->to_vector(), before) << "the second make changed nothing";
  EXPECT_EQ(state(app().save_btn), "normal");
  ASSERT_EQ(app().size_strip->photos().size(), std::size(glimmora::STRIP_SIZES));
  EXPECT_TRUE(same_pixels(app().size_strip->photos()[4]->get_rgba(),
                          glimmora::imaging::fit_and_pad(*processor_.processed_image(), {64, 64})));
}

// At the window's size and at its smallest size the canvas keeps the room of the largest icon
// preview (UI Icon, 48 px magnified 8 times) and the strip its whole height; the strip's row has
// the same height empty and full, so the canvas does not move when an icon is made.
TEST_F(SizeStripTest, CanvasKeepsThePreviewsRoomAndTheStripItsHeight) {
  EXPECT_EQ(glimmora::GlimmoraApp::preview_room(), 384);
  const glimmora::StripLayout& layout = app().size_strip->layout;
  const auto check_room = [&] {
    update();
    EXPECT_GE(width_of(app().canvas), 384);
    EXPECT_GE(height_of(app().canvas), 384);
    EXPECT_EQ(height_of(app().size_strip_canvas), layout.height);
    EXPECT_GE(width_of(app().size_strip_canvas), layout.width);
    // The strip lies below the canvas and within the window.
    EXPECT_GE(std::stoi(tcl("winfo", "rooty", app().size_strip_canvas)),
              std::stoi(tcl("winfo", "rooty", app().canvas)) + height_of(app().canvas));
    EXPECT_LE(std::stoi(tcl("winfo", "rooty", app().size_strip_canvas)) +
                  height_of(app().size_strip_canvas),
              std::stoi(tcl("winfo", "rooty", ".")) + height_of("."));
  };
  update();
  ASSERT_EQ(tcl("winfo", "width", "."), "980");
  ASSERT_EQ(tcl("winfo", "height", "."), "700");
  {
    SCOPED_TRACE("the window's size, empty strip");
    check_room();
  }
  load("bar.png", app_test::bar_image(300, 100));
  app().size_mode_var->set("UI Icon");
  ASSERT_TRUE(make_and_wait());
  {
    SCOPED_TRACE("the window's size, an icon made");
    check_room();
  }
  // The made icon's 384 x 384 preview is shown whole.
  const std::vector<int> at = coords(app().preview_logic->photo_id);
  EXPECT_EQ(tcl("image", "width", shown_image()), "384");
  EXPECT_GE(at[0], 0);
  EXPECT_GE(at[1], 0);
  EXPECT_LE(at[0] + 384, width_of(app().canvas));
  EXPECT_LE(at[1] + 384, height_of(app().canvas));
  const int canvas_with_icon = height_of(app().canvas);
  interp().call(app().rotate_btn, "invoke");
  ASSERT_TRUE(strip_empty());
  update();
  EXPECT_EQ(height_of(app().canvas), canvas_with_icon) << "the canvas moved when the strip emptied";

  // The smallest window, with the loading bar shown above the preview as during a make.
  app().loading->show("Processing icon...");
  tcl("wm", "geometry", ".", "920x640");
  update();
  ASSERT_EQ(tcl("winfo", "height", "."), "640");
  {
    SCOPED_TRACE("the smallest window");
    check_room();
  }
  app().loading->hide();
}

}  // namespace
