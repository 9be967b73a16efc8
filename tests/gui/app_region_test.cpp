// Choosing which white is background on the made icon: the outline under the pointer, real
// clicks that flip a region and make the icon again, Undo and Redo from the keyboard and the
// Edit menu, what the saves write, and the checkerboard that ends at the icon's frame.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "glimmora/imaging/image.h"
#include "tests/gui/app_fixture.h"

namespace {

using app_test::AppTest;
using glimmora::GlimmoraApp;
using glimmora::imaging::Image;
namespace fs = std::filesystem;

// A black ring on white, `size` pixels square: the white inside the ring is enclosed, the white
// around it touches the border.
Image ring_image(int size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4, 255);
  const double centre = (size - 1) / 2.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double r = std::hypot(x - centre, y - centre);
      if (r >= size * 0.2 && r <= size * 0.35) {
        std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * size + x) * 4;
        p[0] = p[1] = p[2] = 0;
      }
    }
  }
  return Image::from_vector(size, size, rgba);
}

class RegionTest : public AppTest {
 protected:
  // Loads the ring and makes its icon (Desktop Icon, as the window starts).
  void make_ring_icon() {
    load("ring.png", ring_image(120));
    ASSERT_TRUE(make_and_wait());
    ASSERT_TRUE(wait_for_layout());
    ASSERT_TRUE(app().icon_pixel_at(photo_x() + 128, photo_y() + 128).has_value());
  }
  // The success pulse after a make widens the left panel for a moment, which moves the icon:
  // waits until it has ended and the icon sits centred on the canvas as it is then, so that
  // points computed from the icon's place stay where the icon is.
  bool wait_for_layout() {
    return pump_until(
        [&] {
          if (app().anim->pulses_running() != 0) {
            return false;
          }
          const int w = std::stoi(tcl("winfo", "width", app().canvas));
          const int h = std::stoi(tcl("winfo", "height", app().canvas));
          return photo_x() == glimmora::floor_half(w - app().current_photo()->width()) &&
                 photo_y() == glimmora::floor_half(h - app().current_photo()->height());
        },
        30000);
  }
  int photo_x() { return coords(app().preview_logic->photo_id).at(0); }
  int photo_y() { return coords(app().preview_logic->photo_id).at(1); }
  // The canvas point over the middle of icon pixel (ix, iy).
  std::pair<int, int> over_icon(int ix, int iy) {
    const int scale = app().current_photo()->width() / processor_.processed_image()->width();
    return {photo_x() + ix * scale + scale / 2, photo_y() + iy * scale + scale / 2};
  }
  // A pointer event at canvas point `at`, queued as the X server's would be (Tk holds a motion
  // event back until the queue is idle, to merge it with the next one) and then handled.
  void pointer_event(const char* event, std::pair<int, int> at) {
    interp().call("event", "generate", app().canvas, event, "-x", at.first, "-y", at.second,
                  "-when", "tail");
    update();
  }
  bool outline_shown() {
    return !tcl(app().canvas, "find", "withtag", GlimmoraApp::REGION_TAG).empty();
  }
  std::string cursor() { return tcl(app().canvas, "cget", "-cursor"); }
  // The alpha of the made icon at its centre: 0 when the ring's inside is removed.
  int centre_alpha() { return processor_.processed_image()->pixel(128, 128)[3]; }
  // Waits until the icon is made again and shown, its size strip included.
  bool wait_for_remake() {
    return pump_until([&] { return !app().busy_with_icon() && !app().loading->active; }, 60000) &&
           wait_for_layout();
  }
  // Undo and Redo in the Edit menu.
  std::vector<std::string> edit_states() {
    return {tcl(app().edit_menu, "entrycget", GlimmoraApp::UNDO_LABEL, "-state"),
            tcl(app().edit_menu, "entrycget", GlimmoraApp::REDO_LABEL, "-state")};
  }
  // Presses `sequence` with the focus on the canvas, as the keyboard would (other programs on
  // the same X server may take the focus: take it back until Tk reports it).
  void press(const std::string& sequence) {
    ASSERT_TRUE(pump_until(
        [&] {
          if (tcl("focus") == app().canvas) {
            return true;
          }
          interp().call("focus", "-force", app().canvas);
          return false;
        },
        30000));
    interp().call("event", "generate", app().canvas, sequence);
    update();
  }
};

using States = std::vector<std::string>;

TEST_F(RegionTest, HoverOutlinesTheWhiteRegionUnderThePointer) {
  make_ring_icon();
  const std::string ready = status();
  struct Case {
    const char* where;
    std::pair<int, int> at;
    bool region;  // a white region is under the pointer: outlined, hand cursor, click status
  };
  const Case cases[] = {
      {"inside the ring", over_icon(128, 128), true},
      {"on the ring", over_icon(128, 128 + 100), false},
      {"white around the ring", over_icon(128 + 120, 128 - 120), true},
      {"outside the icon", {photo_x() - 20, photo_y() - 20}, false},
      {"inside the ring again", over_icon(120, 136), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    pointer_event("<Motion>", c.at);
    EXPECT_EQ(outline_shown(), c.region);
    EXPECT_EQ(cursor(), c.region ? "hand2" : "");
    // Both regions are removed by the default removal: a click would keep them.
    EXPECT_EQ(status(), c.region ? GlimmoraApp::KEEP_REGION_STATUS : ready);
  }
  // The outline is drawn like the icon, over it, with the pixel under the pointer tinted.
  const std::string item = tcl_words(app().canvas, "find", "withtag", GlimmoraApp::REGION_TAG)[0];
  EXPECT_EQ(coords(item), (std::vector<int>{photo_x(), photo_y()}));
  const std::string photo = tcl(app().canvas, "itemcget", item, "-image");
  EXPECT_EQ(tcl("image", "width", photo), tcl("image", "width", shown_image()));
  EXPECT_NE(tcl(photo, "get", 120, 136), "0 0 0");
  EXPECT_EQ(tcl_words(app().canvas, "find", "all").back(), item);
  // Leaving the canvas takes everything back.
  interp().call("event", "generate", app().canvas, "<Leave>");
  update();
  EXPECT_FALSE(outline_shown());
  EXPECT_EQ(cursor(), "");
  EXPECT_EQ(status(), ready);
}

TEST_F(RegionTest, NoOutlineBeforeAnIconIsMade) {
  load("ring.png", ring_image(120));
  const std::string loaded = status();
  const int x = std::stoi(tcl("winfo", "width", app().canvas)) / 2;
  const int y = std::stoi(tcl("winfo", "height", app().canvas)) / 2;
  pointer_event("<Motion>", {x, y});
  pointer_event("<ButtonPress-1>", {x, y});
  EXPECT_FALSE(outline_shown());
  EXPECT_EQ(cursor(), "");
  EXPECT_EQ(status(), loaded);
  EXPECT_FALSE(app().choice_history().can_undo());
  EXPECT_FALSE(app().busy_with_icon());
}

TEST_F(RegionTest, ClickFlipsTheRegionAndUndoRedoFollow) {
  make_ring_icon();
  ASSERT_EQ(centre_alpha(), 0);
  EXPECT_EQ(edit_states(), (States{"disabled", "disabled"}));
  const std::string before = shown_image();
  const auto centre = over_icon(128, 128);
  pointer_event("<Motion>", centre);
  pointer_event("<ButtonPress-1>", centre);
  // The click makes the icon again on the worker; the old icon stays on screen meanwhile.
  ASSERT_TRUE(wait_for_remake());
  EXPECT_EQ(centre_alpha(), 255);
  EXPECT_NE(shown_image(), before);
  EXPECT_EQ(shown_image(), photo_name(app().current_photo()));
  EXPECT_FALSE(app().size_strip->empty());
  // The pointer is still there: the region is outlined again, now kept (once the canvas has
  // settled after the success pulse, which may move the icon under the pointer for a moment).
  EXPECT_TRUE(pump_until(
      [&] { return outline_shown() && status() == GlimmoraApp::REMOVE_REGION_STATUS; }, 10000));
  EXPECT_EQ(status(), GlimmoraApp::REMOVE_REGION_STATUS);
  EXPECT_EQ(edit_states(), (States{"normal", "disabled"}));

  struct Step {
    const char* sequence;
    int alpha;
    States edit;
  };
  const Step steps[] = {
      {"<Control-Key-z>", 0, {"disabled", "normal"}},          // Undo
      {"<Control-Key-z>", 0, {"disabled", "normal"}},          // nothing left to undo
      {"<Control-Shift-Key-Z>", 255, {"normal", "disabled"}},  // Redo
      {"<Control-Shift-Key-Z>", 255, {"normal", "disabled"}},  // nothing left to redo
      {"<Control-Key-z>", 0, {"disabled", "normal"}},          // Undo
      {"<Control-Shift-Key-z>", 255, {"normal", "disabled"}},  // Redo with Caps Lock on
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.sequence);
    press(step.sequence);
    ASSERT_TRUE(wait_for_remake());
    EXPECT_EQ(centre_alpha(), step.alpha);
    EXPECT_EQ(edit_states(), step.edit);
  }
  // A new click after an undo: nothing is left to redo.
  pointer_event("<ButtonPress-1>", over_icon(128 + 120, 128 - 120));
  ASSERT_TRUE(wait_for_remake());
  EXPECT_EQ(edit_states(), (States{"normal", "disabled"}));
  EXPECT_EQ(processor_.processed_image()->pixel(128 + 120, 128 - 120)[3], 255);
  EXPECT_TRUE(background_errors().empty());
}

TEST_F(RegionTest, ChoicesLastOverTransformsAndGoWithResetAndAnotherPicture) {
  make_ring_icon();
  pointer_event("<ButtonPress-1>", over_icon(128, 128));
  ASSERT_TRUE(wait_for_remake());
  ASSERT_EQ(centre_alpha(), 255);
  // Rotate and a tolerance change keep the choice on its pixels; Make uses it again.
  interp().call(app().rotate_btn, "invoke");
  wait_for_image();
  app().tolerance_var->set(60);
  EXPECT_EQ(edit_states(), (States{"normal", "disabled"}));
  ASSERT_TRUE(make_and_wait());
  EXPECT_EQ(centre_alpha(), 255);
  // Undo with no icon shown changes the list only; the next Make goes without it.
  interp().call(app().flip_h_btn, "invoke");
  wait_for_image();
  interp().call(app().edit_menu, "invoke", GlimmoraApp::UNDO_LABEL);
  EXPECT_FALSE(app().busy_with_icon());
  EXPECT_EQ(edit_states(), (States{"disabled", "normal"}));
  ASSERT_TRUE(make_and_wait());
  EXPECT_EQ(centre_alpha(), 0);
  interp().call(app().edit_menu, "invoke", GlimmoraApp::REDO_LABEL);
  ASSERT_TRUE(wait_for_remake());
  EXPECT_EQ(centre_alpha(), 255);

  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"Reset", [&] { interp().call(app().reset_btn, "invoke"); }},
      {"another picture", [&] { load("other.png", ring_image(100)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each click flips the region as it is now: a choice on top of the ones before.
    ASSERT_TRUE(make_and_wait());
    ASSERT_TRUE(wait_for_layout());
    const int before = centre_alpha();
    pointer_event("<ButtonPress-1>", over_icon(128, 128));
    ASSERT_TRUE(wait_for_remake());
    ASSERT_EQ(centre_alpha(), 255 - before);
    interp().call(app().edit_menu, "invoke", GlimmoraApp::UNDO_LABEL);
    ASSERT_TRUE(wait_for_remake());
    ASSERT_EQ(centre_alpha(), before);
    pointer_event("<ButtonPress-1>", over_icon(128, 128));
    ASSERT_TRUE(wait_for_remake());
    ASSERT_EQ(edit_states(), (States{"normal", "disabled"}));
    c.act();
    wait_for_image();
    EXPECT_EQ(edit_states(), (States{"disabled", "disabled"}));
    EXPECT_TRUE(app().choice_history().choices().empty());
    ASSERT_TRUE(make_and_wait());
    EXPECT_EQ(centre_alpha(), 0);
  }
}

TEST_F(RegionTest, SavesWriteWhatThePreviewShows) {
  make_ring_icon();
  pointer_event("<ButtonPress-1>", over_icon(128, 128));
  ASSERT_TRUE(wait_for_remake());
  ASSERT_EQ(centre_alpha(), 255);
  const fs::path folder = files_.path();
  const std::string single = (folder / "single.png").string();
  dialogs().answer("tk_getSaveFile", single);
  dialogs().answer("tk_messageBox", "ok");
  interp().call(app().save_btn, "invoke");
  EXPECT_EQ(glimmora::imaging::decode_file(single).to_vector(),
            processor_.processed_image()->to_vector());
  dialogs().answer("tk_messageBox", "ok");
  interp().call(app().all_sizes_btn, "invoke");
  const Image ui = glimmora::imaging::decode_file((folder / "ring_ui.png").string());
  EXPECT_EQ(ui.pixel(24, 24)[3], 255);
  dialogs().answer("tk_chooseDirectory", folder.string());
  dialogs().answer("glimmora_askText", "ring");
  dialogs().answer("glimmora_showFiles", "");
  interp().call(app().icon_set_menu, "invoke", "Web…");
  bool found = false;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "icon-512.png") {
      const Image web = glimmora::imaging::decode_file(entry.path().string());
      EXPECT_EQ(web.pixel(web.width() / 2, web.height() / 2)[3], 255) << name;
      found = true;
    }
  }
  EXPECT_TRUE(found) << "no icon-512.png in the web icon set";
  EXPECT_EQ(errors_.error_count(), 0);
}

// A 512 px document icon made as a Desktop Icon: the checkerboard ends at the icon's frame.
TEST_F(RegionTest, CheckerboardEndsAtTheIconsFrame) {
  std::vector<std::uint8_t> rgba(512u * 512u * 4u, 255);
  for (int y = 40; y < 472; ++y) {
    for (int x = 100; x < 412; ++x) {
      std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * 512 + x) * 4;
      if (x < 104 || x >= 408 || y < 44 || y >= 468 || (y % 40 == 0 && x > 130 && x < 380)) {
        p[0] = p[1] = p[2] = 30;
      }
    }
  }
  load("document.png", Image::from_vector(512, 512, rgba));
  ASSERT_TRUE(make_and_wait());
  const glimmora::PreviewLogic& preview = *app().preview_logic;
  const std::vector<int> photo = coords(preview.photo_id);
  const int w = app().current_photo()->width();
  const int h = app().current_photo()->height();
  std::vector<int> board;
  for (const std::string& id : preview.checkerboard_ids) {
    const std::vector<int> c = coords(id);
    board = board.empty() ? c
                          : std::vector<int>{std::min(board[0], c[0]), std::min(board[1], c[1]),
                                             std::max(board[2], c[2]), std::max(board[3], c[3])};
  }
  EXPECT_EQ(board, (std::vector<int>{photo[0], photo[1], photo[0] + w, photo[1] + h}));
  EXPECT_EQ(coords(preview.frame_id),
            (std::vector<int>{photo[0] - 1, photo[1] - 1, photo[0] + w + 1, photo[1] + h + 1}));
}

}  // namespace
