// PreviewLogic on a real canvas: placement, checkerboard, crop guide, frame, stacking order,
// resizing, and the opaque photos it shows.
#include <algorithm>
#include <cmath>
#include <thread>

#include "glimmora/photo.h"
#include "glimmora/preview_logic.h"
#include "tests/gui/app_fixture.h"

namespace {

using glimmora::PreviewLogic;
using glimmora::imaging::SizeMode;

// Drives PreviewLogic on a real Tk canvas and checks it by reading back what the canvas holds. A
// test calls canvas() to create ".c" and bind a PreviewLogic to it, passes photo() results to
// display(), then compares item ids, coordinates and options with numbers worked out by hand. The
// helpers go through the interpreter that the base fixture makes in SetUp, so they work only
// between SetUp and TearDown. canvas() must come before guide() or expect_stacking(), which read
// preview_.
class PreviewTest : public gui_test::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    glimmora::imaging::init_imaging("gui_tests");
  }
  // The order matters: preview_ was built on the interpreter and holds the photo it last showed,
  // so it has to go before the base fixture destroys that interpreter.
  void TearDown() override {
    preview_.reset();
    TkTest::TearDown();
  }

  // A canvas packed into the main window at w x h (mapped when `map` is true).
  PreviewLogic& canvas(int w, int h, bool map = true) {
    // With highlight and border at zero, the widget's real width equals -width, so the expected
    // positions need no allowance for an edge: 800 asked for is 800 measured.
    interp().call("canvas", ".c", "-width", w, "-height", h, "-highlightthickness", 0,
                  "-borderwidth", 0);
    if (map) {
      interp().call("pack", ".c");
      // Tk gives a packed widget its real size only while handling events. Without this update,
      // PreviewLogic would start on a canvas that has not been laid out yet.
      update();
    }
    preview_ = std::make_unique<PreviewLogic>(interp(), ".c");
    return *preview_;
  }
  // Each call makes a new Photo, so two results of the same size still count as different photos
  // when display() decides what to redraw.
  std::shared_ptr<glimmora::Photo> photo(int w, int h) {
    return std::make_shared<glimmora::Photo>(
        interp(), glimmora::photo_pixels(app_test::gradient_image(w, h, 128)));
  }
  // Splits by Tcl's list rules instead of at spaces, so an element that itself contains spaces
  // stays whole.
  std::vector<std::string> words(const tk::Obj& list) {
    std::vector<std::string> out;
    for (const tk::Obj& item : tk::list_elements(interp().raw(), list.get())) {
      out.push_back(item.str());
    }
    return out;
  }
  std::vector<int> coords(const std::string& id) {
    std::vector<int> out;
    for (const std::string& c : words(interp().call(".c", "coords", id))) {
      // The canvas reports coordinates as floating-point text such as "250.0", so they are parsed
      // as doubles and rounded to the nearest pixel.
      out.push_back(static_cast<int>(std::lround(std::stod(c))));
    }
    return out;
  }
  std::string item(const std::string& id, const char* option) {
    return interp().call(".c", "itemcget", id, option).str();
  }
  std::vector<std::string> all_items() { return words(interp().call(".c", "find", "all")); }
  // The smallest box around every checkerboard square (left, top, right, bottom); Tk's own
  // `bbox` would add a pixel of slack on each side.
  std::vector<int> board_bounds(const PreviewLogic& p) {
    std::vector<int> box;
    for (const std::string& id : p.checkerboard_ids) {
      const std::vector<int> c = coords(id);
      if (box.empty()) {
        // The first square seeds the box. Starting from zeros instead would pin left and top at 0
        // for a board at (250, 200). With no squares the result stays empty.
        box = c;
      }
      box = {std::min(box[0], c[0]), std::min(box[1], c[1]), std::max(box[2], c[2]),
             std::max(box[3], c[3])};
    }
    return box;
  }
  // The crop guide's (left, top, right, bottom) as drawn.
  std::vector<int> guide() {
    const auto& ids = preview_->crop_overlay_ids;
    if (ids.size() != 4) {
      // An empty result means no complete guide is drawn; it then fails a comparison with four
      // numbers instead of indexing past the end of the ids.
      return {};
    }
    // The ids are taken in the order top, bottom, left, right, and a line's coordinates are x1,
    // y1, x2, y2. Hence y is compared within the horizontal lines and x within the vertical ones.
    const std::vector<int> top = coords(ids[0]);
    const std::vector<int> bottom = coords(ids[1]);
    const std::vector<int> left = coords(ids[2]);
    const std::vector<int> right = coords(ids[3]);
    EXPECT_EQ(top[1], top[3]);
    EXPECT_EQ(bottom[1], bottom[3]);
    EXPECT_EQ(left[0], left[2]);
    EXPECT_EQ(right[0], right[2]);
    // The vertical lines must run exactly from the top line to the bottom line, so the four lines
    // agree on one rectangle before its corners are returned.
    EXPECT_EQ((std::vector<int>{left[1], left[3], right[1], right[3]}),
              (std::vector<int>{top[1], bottom[1], top[1], bottom[1]}));
    return {left[0], top[1], right[0], bottom[1]};
  }
  // Every item in stacking order is: squares, the photo, the guide lines, the frame.
  void expect_stacking() {
    std::vector<std::string> expected = preview_->checkerboard_ids;
    expected.push_back(preview_->photo_id);
    expected.insert(expected.end(), preview_->crop_overlay_ids.begin(),
                    preview_->crop_overlay_ids.end());
    expected.push_back(preview_->frame_id);
    // "find all" lists items from lowest to highest. Comparing the whole list also catches items
    // left over from an earlier drawing, not just a wrong order.
    EXPECT_EQ(all_items(), expected);
  }

  std::unique_ptr<PreviewLogic> preview_;
};

// C++ division truncates toward zero, so -201 / 2 gives -100 where -101 is expected. The table
// covers both signs, exact multiples such as -8 / 8, which must not drop a further step, and a
// divisor of 1.
TEST(FloorDivide, RoundsTowardMinusInfinity) {
  // {x, d, x / d rounded down}: halves for centring, whole magnifications for the icon's pixels.
  const int cases[][3] = {{500, 2, 250}, {501, 2, 250},   {0, 2, 0},  {-1, 2, -1}, {-2, 2, -1},
                          {-3, 2, -2},   {-201, 2, -101}, {15, 8, 1}, {16, 8, 2},  {-1, 8, -1},
                          {-8, 8, -1},   {-9, 8, -2},     {-7, 1, -7}};
  for (const auto& c : cases) {
    EXPECT_EQ(glimmora::floor_divide(c[0], c[1]), c[2]) << c[0] << " / " << c[1];
  }
}

TEST_F(PreviewTest, PhotoCentredOverCheckerboardAndFramed) {
  PreviewLogic& p = canvas(800, 600);
  ASSERT_EQ(interp().call("winfo", "width", ".c").str(), "800");
  EXPECT_EQ(interp().call(".c", "cget", "-background").str(), "#282828");
  const auto shown = photo(300, 200);
  p.display(shown);
  EXPECT_EQ(p.current_photo, shown);
  EXPECT_EQ(interp().call(".c", "type", p.photo_id).str(), "image");
  EXPECT_EQ(coords(p.photo_id), (std::vector<int>{250, 200}));
  EXPECT_EQ(item(p.photo_id, "-anchor"), "nw");
  EXPECT_EQ(item(p.photo_id, "-image"), shown->name());
  // 17 columns x 12 rows of 18 px squares from the photo's corner, light first; the last column
  // and row are cut at the photo's right and bottom edges (300 = 16 x 18 + 12, 200 = 11 x 18 + 2).
  ASSERT_EQ(p.checkerboard_ids.size(), 17u * 12u);
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 17; ++c) {
      // The ids are stored row by row, 17 to a row, so row 1, column 0 is index 17.
      const std::string& id = p.checkerboard_ids[static_cast<std::size_t>(r * 17 + c)];
      ASSERT_EQ(coords(id),
                (std::vector<int>{250 + 18 * c, 200 + 18 * r, std::min(268 + 18 * c, 550),
                                  std::min(218 + 18 * r, 400)}));
      ASSERT_EQ(item(id, "-fill"), (r + c) % 2 == 0 ? "#3a3a3a" : "#282828");
      ASSERT_EQ(item(id, "-outline"), "");
    }
  }
  // Tk centres an outline on its coordinates. At width 2, the left edge at 249 covers 248 to 250
  // and the right edge at 551 covers 550 to 552, so the frame touches the photo without hiding any
  // of it.
  EXPECT_EQ(coords(p.frame_id), (std::vector<int>{249, 199, 551, 401}));
  EXPECT_EQ(item(p.frame_id, "-outline"), "#555577");
  EXPECT_EQ(item(p.frame_id, "-fill"), "");
  EXPECT_EQ(std::stod(item(p.frame_id, "-width")), 2.0);
  EXPECT_TRUE(p.crop_overlay_ids.empty());
  expect_stacking();
}

TEST_F(PreviewTest, PlacementTable) {
  struct Case {
    int canvas_w, canvas_h;
    bool mapped;
    int photo_w, photo_h;
    int x, y;
  };
  // The offset is half the free space, rounded down: (800 - 300) / 2 = 250, and for the oversized
  // photo (100 - 301) / 2 = -100.5 becomes -101. The 1 x 1 photo gives 399 and 299 from 799 and
  // 599.
  const Case cases[] = {
      {800, 600, true, 300, 200, 250, 200},
      {800, 600, false, 300, 200, 150, 150},  // no size yet: centred in 600 x 500
      {100, 100, true, 301, 201, -101, -51},  // larger than the canvas: cut off on every side
      {640, 640, true, 620, 620, 10, 10},
      {800, 600, true, 1, 1, 399, 299},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.photo_w) + "x" + std::to_string(c.photo_h) + " on " +
                 std::to_string(c.canvas_w) + "x" + std::to_string(c.canvas_h));
    PreviewLogic& p = canvas(c.canvas_w, c.canvas_h, c.mapped);
    p.display(photo(c.photo_w, c.photo_h));
    EXPECT_EQ(coords(p.photo_id), (std::vector<int>{c.x, c.y}));
    EXPECT_EQ(
        coords(p.checkerboard_ids.front()),
        (std::vector<int>{c.x, c.y, c.x + std::min(18, c.photo_w), c.y + std::min(18, c.photo_h)}));
    // Adding 17 before dividing by 18 rounds up, so a partial square counts: 301 x 201 needs 17 x
    // 12 squares, and 1 x 1 needs a single one.
    EXPECT_EQ(p.checkerboard_ids.size(),
              static_cast<std::size_t>(((c.photo_w + 17) / 18) * ((c.photo_h + 17) / 18)));
    // The board ends where the photo ends: its squares together span exactly the photo.
    EXPECT_EQ(board_bounds(p), (std::vector<int>{c.x, c.y, c.x + c.photo_w, c.y + c.photo_h}));
    EXPECT_EQ(coords(p.frame_id),
              (std::vector<int>{c.x - 1, c.y - 1, c.x + c.photo_w + 1, c.y + c.photo_h + 1}));
    // The next round creates ".c" again, which Tcl refuses while a window of that name exists. The
    // preview bound to it is released first.
    preview_.reset();
    interp().call("destroy", ".c");
  }
}

TEST_F(PreviewTest, CropGuideMarginsFollowTheCropRule) {
  struct Case {
    double crop;
    SizeMode mode;
    std::vector<int> margins;  // mx, my; empty: no guide
  };
  // For the icon modes the margins fit a centred square: a 600 x 300 photo leaves 150 on each
  // side, and a 10% crop takes half of 30 from every edge, giving 165 and 15. At 25% the halves
  // 187.5 and 37.5 become 187 and 37. Unchanged takes the full percentage from each edge: 60 and
  // 30.
  const Case cases[] = {
      {10, SizeMode::desktop_icon, {165, 15}}, {10, SizeMode::ui_icon, {165, 15}},
      {10, SizeMode::unchanged, {60, 30}},     {25, SizeMode::tooltip_icon, {187, 37}},
      {0, SizeMode::desktop_icon, {}},         {-5, SizeMode::unchanged, {}},
  };
  // One canvas and one photo serve all the cases, so the zero and negative crops at the end also
  // show that the guide of the case before is removed.
  PreviewLogic& p = canvas(800, 600);
  const auto shown = photo(600, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.crop) + " " +
                 std::string(glimmora::imaging::size_mode_label(c.mode)));
    p.display(shown, c.crop, c.mode);
    const int x = 100;
    const int y = 150;
    if (c.margins.empty()) {
      EXPECT_TRUE(p.crop_overlay_ids.empty());
      // The two extra items are the photo and the frame.
      EXPECT_EQ(all_items().size(), p.checkerboard_ids.size() + 2);
    } else {
      const int mx = c.margins[0];
      const int my = c.margins[1];
      EXPECT_EQ(guide(), (std::vector<int>{x + mx, y + my, x + 600 - mx, y + 300 - my}));
      for (const std::string& id : p.crop_overlay_ids) {
        EXPECT_EQ(interp().call(".c", "type", id).str(), "line");
        EXPECT_EQ(item(id, "-fill"), "#ff5555");
        EXPECT_EQ(std::stod(item(id, "-width")), 2.0);
        EXPECT_EQ(item(id, "-dash"), "6 4");
      }
    }
    expect_stacking();
  }
}

TEST_F(PreviewTest, SamePhotoAgainKeepsSquaresAndPhotoAndRedrawsTheRest) {
  PreviewLogic& p = canvas(800, 600);
  const auto shown = photo(300, 200);
  p.display(shown, 10, SizeMode::unchanged);
  // These are copies, because later display() calls may change the members. A canvas never reuses
  // an item id, so an equal id means the item survived and a different one means it was drawn
  // anew.
  const auto squares = p.checkerboard_ids;
  const std::string photo_item = p.photo_id;
  p.display(shown, 20, SizeMode::desktop_icon);
  EXPECT_EQ(p.checkerboard_ids, squares);
  EXPECT_EQ(p.photo_id, photo_item);
  // Desktop mode fits a 200 px square into 300 x 200, leaving 50 at each side; the 20% crop takes
  // another 20 from every edge, hence 70 and 20.
  EXPECT_EQ(guide(), (std::vector<int>{250 + 70, 200 + 20, 550 - 70, 400 - 20}));
  expect_stacking();
  p.display(shown, 0, SizeMode::desktop_icon);
  EXPECT_TRUE(p.crop_overlay_ids.empty());
  expect_stacking();
  // Another photo, or another canvas size, draws everything anew.
  p.display(photo(300, 200), 10);
  EXPECT_NE(p.photo_id, photo_item);
  expect_stacking();
  const std::string second = p.photo_id;
  interp().call(".c", "configure", "-width", 700);
  // The new size reaches the preview only once events are handled; the photo then sits at (700 -
  // 300) / 2 = 200.
  update();
  EXPECT_NE(p.photo_id, second);
  EXPECT_EQ(coords(p.photo_id), (std::vector<int>{200, 200}));
  expect_stacking();
  // Nothing to show: an empty canvas.
  p.display(nullptr);
  EXPECT_TRUE(all_items().empty());
  EXPECT_EQ(p.current_photo, nullptr);
}

TEST_F(PreviewTest, ResizeRedrawsWithTheSizeModeLastShown) {
  PreviewLogic& p = canvas(800, 600);
  p.display(photo(600, 300), 10, SizeMode::ui_icon);
  EXPECT_EQ(guide(), (std::vector<int>{100 + 165, 150 + 15, 700 - 165, 450 - 15}));
  interp().call(".c", "configure", "-width", 1000, "-height", 500);
  update();
  ASSERT_EQ(interp().call("winfo", "width", ".c").str(), "1000");
  // The guide keeps the UI mode's square margins, not the even tenths of "Unchanged".
  EXPECT_EQ(guide(), (std::vector<int>{200 + 165, 100 + 15, 800 - 165, 400 - 15}));
  EXPECT_EQ(p.size_mode, SizeMode::ui_icon);
  EXPECT_EQ(p.crop_percent, 10);
  expect_stacking();
}

TEST(CheckerComposite, OpaquePixelsOverTheSameSquaresTheCanvasDraws) {
  // A transparent image shows the bare checkerboard; opaque pixels stay; half alpha blends.
  std::vector<std::uint8_t> rgba(40 * 20 * 4, 0);
  auto px = [&](int x, int y) { return &rgba[(static_cast<std::size_t>(y) * 40 + x) * 4]; };
  const std::uint8_t opaque[4] = {10, 200, 30, 255};
  std::copy(opaque, opaque + 4, px(1, 1));
  const std::uint8_t half[4] = {255, 255, 255, 128};
  std::copy(half, half + 4, px(19, 2));
  const auto out =
      glimmora::composite_over_checkerboard(glimmora::imaging::Image::from_vector(40, 20, rgba));
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &out[(static_cast<std::size_t>(y) * 40 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // A square is light when x / 18 + y / 18 is even in whole numbers. The samples sit on both sides
  // of the boundaries: (17, 17) is still in the first square, (36, 19) is in column 2, row 1, and
  // so dark.
  EXPECT_EQ(at(0, 0), (std::vector<int>{0x3a, 0x3a, 0x3a, 255}));
  EXPECT_EQ(at(17, 17), (std::vector<int>{0x3a, 0x3a, 0x3a, 255}));
  EXPECT_EQ(at(18, 0), (std::vector<int>{0x28, 0x28, 0x28, 255}));
  EXPECT_EQ(at(0, 18), (std::vector<int>{0x28, 0x28, 0x28, 255}));
  EXPECT_EQ(at(18, 18), (std::vector<int>{0x3a, 0x3a, 0x3a, 255}));
  EXPECT_EQ(at(36, 0), (std::vector<int>{0x3a, 0x3a, 0x3a, 255}));
  EXPECT_EQ(at(36, 19), (std::vector<int>{0x28, 0x28, 0x28, 255}));
  EXPECT_EQ(at(1, 1), (std::vector<int>{10, 200, 30, 255}));
  // Pixel (19, 2) lies on a dark square, 0x28 or 40. Adding 127 rounds to nearest: (32640 + 5080 +
  // 127) / 255 gives 148.
  const int blended = (255 * 128 + 0x28 * 127 + 127) / 255;
  EXPECT_EQ(at(19, 2), (std::vector<int>{blended, blended, blended, 255}));
  // A view (crop) of a larger image composites its own pixels, with the squares at its corner.
  const auto view = glimmora::imaging::Image::from_vector(40, 20, rgba).view({1, 1, 21, 11});
  const auto out_view = glimmora::composite_over_checkerboard(view);
  // The output is packed to the view's own 20 x 10 pixels, 800 bytes, without the 40-pixel rows of
  // the image behind it. Its first pixel is the opaque one at (1, 1) of that image.
  ASSERT_EQ(out_view.size(), 20u * 10u * 4u);
  EXPECT_EQ(std::vector<int>(out_view.begin(), out_view.begin() + 4),
            (std::vector<int>{10, 200, 30, 255}));
}

TEST_F(PreviewTest, PixelsPreparedOnAWorkerBecomeAnOpaquePhotoOnTheUiThread) {
  const auto img = app_test::gradient_image(37, 21, 0);
  glimmora::PhotoPixels pixels;
  // Only the pixel preparation runs on the worker, since a Tcl interpreter may be used only from
  // the thread that created it. The join makes pixels complete before the Photo reads them.
  std::thread([&] { pixels = glimmora::photo_pixels(img); }).join();
  const glimmora::Photo photo(interp(), pixels);
  EXPECT_EQ(photo.width(), 37);
  EXPECT_EQ(photo.height(), 21);
  EXPECT_EQ(interp().call("image", "width", photo.name()).str(), "37");
  // Fully transparent pixels show the checkerboard, opaque.
  EXPECT_EQ(interp().call(photo.name(), "get", 0, 0).str(), "58 58 58");
  // 58 and 40 are 0x3a and 0x28 in decimal; x = 20 falls in the second square, which is dark.
  EXPECT_EQ(interp().call(photo.name(), "get", 20, 0).str(), "40 40 40");
  EXPECT_EQ(interp().call(photo.name(), "transparency", "get", 5, 5).str(), "0");
}

}  // namespace
