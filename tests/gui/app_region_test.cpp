// Choosing which white is background on the made icon: the outline under the pointer, real
// clicks that flip a region and make the icon again, Undo and Redo from the keyboard and the
// Edit menu, what the saves write, and the checkerboard that ends at the icon's frame.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "glimmora/imaging/image.h"
#include "tests/gui/app_fixture.h"
#include "tests/support/shadowed_ring.h"

namespace {

using app_test::AppTest;
using glimmora::GlimmoraApp;
using glimmora::RegionPicker;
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
          const int w = width_of(app().canvas);
          const int h = height_of(app().canvas);
          return photo_x() == glimmora::floor_divide(w - app().current_photo()->width(), 2) &&
                 photo_y() == glimmora::floor_divide(h - app().current_photo()->height(), 2);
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
    return !tcl(app().canvas, "find", "withtag", RegionPicker::REGION_TAG).empty();
  }
  std::string cursor() { return tcl(app().canvas, "cget", "-cursor"); }
  // The alpha of the made icon at its centre: 0 when the ring's inside is removed.
  int centre_alpha() { return processor_.processed_image()->pixel(128, 128)[3]; }
  // Waits until the icon is made again and shown, its size strip included.
  bool wait_for_remake() { return wait_for_icon() && wait_for_layout(); }
  // Undo and Redo in the Edit menu.
  std::vector<std::string> edit_states() {
    return {tcl(app().edit_menu, "entrycget", GlimmoraApp::UNDO_LABEL, "-state"),
            tcl(app().edit_menu, "entrycget", GlimmoraApp::REDO_LABEL, "-state")};
  }
  // Presses `sequence` with the focus on the canvas, as the keyboard would.
  void press(const std::string& sequence) { press_with_focus(app().canvas, sequence); }
};

using States = std::vector<std::string>;

TEST_F(RegionTest, HoverOutlinesTheWhiteRegionUnderThePointer) {
  make_ring_icon();
  const std::string ready = status();
  struct Case {
    const char* where;
    std::pair<int, int> at;
    bool region;  // a white region is under the pointer: outlined, hand cursor, click status
    const char* status;
  };
  // Both regions are removed by the default removal: a click would keep them, the one around
  // the ring as a white plate.
  const Case cases[] = {
      {"inside the ring", over_icon(128, 128), true, RegionPicker::KEEP_REGION_STATUS},
      {"on the ring", over_icon(128, 128 + 100), false, ready.c_str()},
      {"white around the ring", over_icon(128 + 120, 128 - 120), true,
       RegionPicker::KEEP_PLATE_STATUS},
      {"outside the icon", {photo_x() - 20, photo_y() - 20}, false, ready.c_str()},
      {"inside the ring again", over_icon(120, 136), true, RegionPicker::KEEP_REGION_STATUS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    pointer_event("<Motion>", c.at);
    EXPECT_EQ(outline_shown(), c.region);
    EXPECT_EQ(cursor(), c.region ? "hand2" : "");
    EXPECT_EQ(status(), c.status);
  }
  // The tint is drawn like the icon, over it, with the pixel under the pointer tinted.
  const std::string item = tcl_words(app().canvas, "find", "withtag", RegionPicker::REGION_TAG)[0];
  EXPECT_EQ(coords(item), (std::vector<int>{photo_x(), photo_y()}));
  const std::string photo = tcl(app().canvas, "itemcget", item, "-image");
  EXPECT_EQ(tcl("image", "width", photo), tcl("image", "width", shown_image()));
  EXPECT_NE(tcl(photo, "get", 120, 136), "0 0 0");
  const std::vector<std::string> stacking = tcl_words(app().canvas, "find", "all");
  const auto place = [&](const std::string& id) {
    return std::find(stacking.begin(), stacking.end(), id) - stacking.begin();
  };
  EXPECT_GT(place(item), place(app().preview_logic->photo_id));
  EXPECT_GT(place(item), place(app().preview_logic->frame_id));
  // Leaving the canvas takes everything back.
  interp().call("event", "generate", app().canvas, "<Leave>");
  update();
  EXPECT_FALSE(outline_shown());
  EXPECT_EQ(cursor(), "");
  EXPECT_EQ(status(), ready);
}

// What a click would do, readable where the pointer is: keep and remove are tinted in different
// colours, the verb follows the pointer in a label of the same colour, and the outline is drawn
// in a light and a dark tone whose dashes march until the outline goes.
TEST_F(RegionTest, KeepAndRemoveLookDifferentAndTheVerbFollowsThePointer) {
  make_ring_icon();
  // The hint after the first icon of the run: the preview can be clicked.
  const std::vector<std::string> hint =
      tcl_words(app().canvas, "find", "withtag", RegionPicker::CLICK_HINT_TAG);
  ASSERT_EQ(hint.size(), 1u);
  EXPECT_NE(tcl(app().canvas, "itemcget", hint[0], "-text").find("click"), std::string::npos);
  // The region's tint at the pointer, the label's text and its backing colour.
  struct Look {
    std::string tint;  // "r g b" of the tint photo under the pointer
    std::string text;
    std::string fill;
  };
  const auto look_at = [&](std::pair<int, int> at) {
    pointer_event("<Motion>", at);
    Look look;
    const std::string tint =
        tcl_words(app().canvas, "find", "withtag", RegionPicker::REGION_TAG)[0];
    const std::vector<int> origin = coords(tint);
    look.tint = tcl(tcl(app().canvas, "itemcget", tint, "-image"), "get", at.first - origin[0],
                    at.second - origin[1]);
    for (const std::string& id : tcl_words(app().canvas, "find", "withtag", "region_verb")) {
      if (tcl(app().canvas, "type", id) == "text") {
        look.text = tcl(app().canvas, "itemcget", id, "-text");
      } else {
        look.fill = tcl(app().canvas, "itemcget", id, "-fill");
      }
    }
    return look;
  };
  const auto channels = [](const std::string& rgb) {
    int r = 0, g = 0, b = 0;
    std::sscanf(rgb.c_str(), "%d %d %d", &r, &g, &b);
    return std::vector<int>{r, g, b};
  };
  const Look keep = look_at(over_icon(128, 128));
  EXPECT_EQ(keep.text, "✓ Keep");
  const Look plate = look_at(over_icon(128 + 120, 128 - 120));
  EXPECT_EQ(plate.text, "✓ Keep as plate");
  pointer_event("<ButtonPress-1>", over_icon(128, 128));
  ASSERT_TRUE(wait_for_remake());
  // Shown once a run: the second icon comes without it.
  EXPECT_TRUE(tcl_words(app().canvas, "find", "withtag", RegionPicker::CLICK_HINT_TAG).empty());
  const Look remove = look_at(over_icon(128, 128));
  EXPECT_EQ(remove.text, "✂ Remove");
  EXPECT_NE(keep.fill, remove.fill);
  EXPECT_EQ(keep.fill, plate.fill);
  const std::vector<int> green = channels(keep.tint);
  const std::vector<int> red = channels(remove.tint);
  EXPECT_GT(green[1], green[0]) << keep.tint;
  EXPECT_GT(red[0], red[1]) << remove.tint;

  // The label moves with the pointer within the region.
  const auto label_at = [&] {
    for (const std::string& id : tcl_words(app().canvas, "find", "withtag", "region_verb")) {
      if (tcl(app().canvas, "type", id) == "text") {
        return coords(id);
      }
    }
    return std::vector<int>{};
  };
  const std::vector<int> first = label_at();
  pointer_event("<Motion>", over_icon(120, 136));
  const std::vector<int> second = label_at();
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  const auto [ax, ay] = over_icon(128, 128);
  const auto [bx, by] = over_icon(120, 136);
  EXPECT_EQ(second[0] - first[0], bx - ax);
  EXPECT_EQ(second[1] - first[1], by - ay);

  // Two tones: a dark solid line under a light dashed one, round the same points.
  const std::vector<std::string> dark =
      tcl_words(app().canvas, "find", "withtag", "region_ants_dark");
  const std::vector<std::string> light =
      tcl_words(app().canvas, "find", "withtag", RegionPicker::ANTS_LIGHT_TAG);
  ASSERT_FALSE(dark.empty());
  ASSERT_EQ(dark.size(), light.size());
  const auto brightness = [&](const std::string& item) {
    const std::vector<int> rgb =
        channels(tcl("winfo", "rgb", app().canvas, tcl(app().canvas, "itemcget", item, "-fill")));
    return (rgb[0] + rgb[1] + rgb[2]) / 3 / 257;
  };
  EXPECT_LT(brightness(dark[0]), 64);
  EXPECT_GT(brightness(light[0]), 192);
  EXPECT_EQ(tcl(app().canvas, "itemcget", dark[0], "-dash"), "");
  EXPECT_NE(tcl(app().canvas, "itemcget", light[0], "-dash"), "");
  EXPECT_EQ(coords(dark[0]), coords(light[0]));
  // The dashes march while the outline is there, and stop with it.
  const std::string offset = tcl(app().canvas, "itemcget", light[0], "-dashoffset");
  EXPECT_TRUE(pump_until(
      [&] { return tcl(app().canvas, "itemcget", light[0], "-dashoffset") != offset; }, 10000));
  EXPECT_TRUE(app().outline_marching());
  interp().call("event", "generate", app().canvas, "<Leave>");
  update();
  EXPECT_FALSE(outline_shown());
  EXPECT_FALSE(app().outline_marching());
}

// With Remove shadows on, the pointer finds shadows as it finds white regions: a shadow the rule
// removed is offered to keep, a shadow it missed is offered to remove, and a click does it.
TEST_F(RegionTest, ShadowsAreOutlinedAndClickedLikeWhiteRegions) {
  load("shadowed.png", glimmora::testing::shadowed_ring(200));
  app().remove_shadows_var->set(true);
  ASSERT_TRUE(make_and_wait());
  ASSERT_TRUE(wait_for_layout());
  const Image made = *processor_.processed_image();
  ASSERT_EQ(made.width(), 256);
  // The inside of the ring: kept, a shadow a click removes.
  const int centre = 128;
  ASSERT_EQ(made.pixel(centre, centre)[3], 255);
  const std::optional<glimmora::RegionHit> inside = processor_.region_at_icon(centre, centre);
  ASSERT_TRUE(inside.has_value());
  EXPECT_TRUE(inside->shadow);
  EXPECT_EQ(inside->choice.verb, glimmora::ChoiceVerb::remove);
  // A pixel of the cast shadow beyond the ring, down and to the right: removed by the rule, a
  // shadow a click keeps.
  std::optional<std::pair<int, int>> cast;
  for (int d = 100; d < 128 && !cast; ++d) {
    const int x = centre + d * 7 / 10;
    const int y = centre + d * 7 / 10;
    const std::optional<glimmora::RegionHit> hit = processor_.region_at_icon(x, y);
    if (made.pixel(x, y)[3] == 0 && hit && hit->shadow &&
        hit->choice.verb == glimmora::ChoiceVerb::keep) {
      cast = std::pair{x, y};
    }
  }
  ASSERT_TRUE(cast.has_value()) << "no removed shadow beside the ring";
  // The ring itself and the white paper are no shadow.
  const std::optional<glimmora::RegionHit> ring = processor_.region_at_icon(centre, centre + 70);
  EXPECT_FALSE(ring && ring->shadow);

  struct Case {
    const char* where;
    std::pair<int, int> at;
    const char* status;
    const char* label;
  };
  const Case cases[] = {
      {"the shadow inside the ring", over_icon(centre, centre), RegionPicker::REMOVE_SHADOW_STATUS,
       "✂ Remove"},
      {"the removed cast shadow", over_icon(cast->first, cast->second),
       RegionPicker::KEEP_SHADOW_STATUS, "✓ Keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    pointer_event("<Motion>", c.at);
    EXPECT_TRUE(outline_shown());
    EXPECT_EQ(cursor(), "hand2");
    EXPECT_EQ(status(), c.status);
    std::string label;
    for (const std::string& id : tcl_words(app().canvas, "find", "withtag", "region_verb")) {
      if (tcl(app().canvas, "type", id) == "text") {
        label = tcl(app().canvas, "itemcget", id, "-text");
      }
    }
    EXPECT_EQ(label, c.label);
  }

  // A click on the missed shadow removes it; the cast shadow stays removed.
  pointer_event("<Motion>", over_icon(centre, centre));
  pointer_event("<ButtonPress-1>", over_icon(centre, centre));
  ASSERT_TRUE(wait_for_remake());
  EXPECT_EQ(processor_.processed_image()->pixel(centre, centre)[3], 0);
  EXPECT_EQ(processor_.processed_image()->pixel(cast->first, cast->second)[3], 0);
  // A click on the removed cast shadow keeps it, grey and opaque; the inside stays removed.
  pointer_event("<Motion>", over_icon(cast->first, cast->second));
  EXPECT_EQ(status(), RegionPicker::KEEP_SHADOW_STATUS);
  pointer_event("<ButtonPress-1>", over_icon(cast->first, cast->second));
  ASSERT_TRUE(wait_for_remake());
  const std::uint8_t* kept = processor_.processed_image()->pixel(cast->first, cast->second);
  EXPECT_EQ(kept[3], 255);
  EXPECT_LT(kept[0], 250);
  EXPECT_EQ(processor_.processed_image()->pixel(centre, centre)[3], 0);
  // Undo takes the keep back: the cast shadow is removed again.
  press("<Control-Key-z>");
  ASSERT_TRUE(wait_for_remake());
  EXPECT_EQ(processor_.processed_image()->pixel(cast->first, cast->second)[3], 0);
  EXPECT_TRUE(background_errors().empty());
}

TEST_F(RegionTest, NoOutlineBeforeAnIconIsMade) {
  load("ring.png", ring_image(120));
  const std::string loaded = status();
  const int x = width_of(app().canvas) / 2;
  const int y = height_of(app().canvas) / 2;
  pointer_event("<Motion>", {x, y});
  pointer_event("<ButtonPress-1>", {x, y});
  EXPECT_FALSE(outline_shown());
  EXPECT_EQ(cursor(), "");
  EXPECT_EQ(status(), loaded);
  EXPECT_FALSE(processor_.can_undo_click());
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
      [&] { return outline_shown() && status() == RegionPicker::REMOVE_REGION_STATUS; }, 10000));
  EXPECT_EQ(status(), RegionPicker::REMOVE_REGION_STATUS);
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
    EXPECT_FALSE(processor_.can_undo_click());
    EXPECT_FALSE(processor_.can_redo_click());
    ASSERT_TRUE(make_and_wait());
    EXPECT_EQ(centre_alpha(), 0);
  }
}

// A make asked for while another file loads queues behind the load and works on what it brings:
// a new picture goes without the clicks made on the one before, while a file that fails to open
// leaves the picture, and its clicks in force, as they were.
TEST_F(RegionTest, AMakeQueuedBehindALoadTakesTheClicksOfThePictureItMakes) {
  struct Case {
    const char* what;
    bool opens;
    int centre_alpha;
    States edit;
  };
  const Case cases[] = {
      {"another picture", true, 0, {"disabled", "disabled"}},
      {"a file that fails to open", false, 255, {"normal", "disabled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_ring_icon();
    pointer_event("<ButtonPress-1>", over_icon(128, 128));
    ASSERT_TRUE(wait_for_remake());
    ASSERT_EQ(centre_alpha(), 255);
    // The worker is held, so that the load and the make both wait for it, in that order.
    std::atomic<bool> release{false};
    ASSERT_TRUE(hold_worker(release));
    // The same ring under another name: the click's choice would flip its inside too.
    const std::string next = c.opens ? image_file("next.png", ring_image(120))
                                     : (fs::path(files_.path()) / "broken.png").string();
    if (!c.opens) {
      app_test::write_text(next, "\x89PNG\r\n\x1a\nbroken");
      dialogs().answer("tk_messageBox", "ok");
    }
    app()._load_image(next);
    app()._make_icon();
    release = true;
    wait_for_image();
    ASSERT_TRUE(wait_for_icon());
    ASSERT_TRUE(processor_.processed_image());
    EXPECT_EQ(centre_alpha(), c.centre_alpha);
    EXPECT_EQ(edit_states(), c.edit);
    EXPECT_EQ(processor_.last_settings()->removal.choices.size(), c.opens ? 0u : 1u);
  }
  EXPECT_TRUE(background_errors().empty());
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

// Clicks as fast as the window takes them, with Keep inner white and Smooth edges on (the
// slowest makes): the window answers each at once, never shows a box, only the newest choices
// are made (no more than one make waits for the worker), the pending makes come back to none,
// and the saved icon is the one the processor makes from the same picture with the same choices.
TEST_F(RegionTest, ClickStormMakesTheNewestChoicesOnly) {
  const Image picture = ring_image(480);
  load("storm.png", picture);
  app().keep_inner_white_var->set(true);
  app().smooth_edges_var->set(true);
  ASSERT_TRUE(make_and_wait());
  ASSERT_TRUE(wait_for_layout());
  // Inside the ring and the white around it; Undo and Redo in between, from the keyboard.
  const std::pair<int, int> targets[] = {over_icon(128, 128), over_icon(128 + 120, 128 - 120)};
  std::size_t most_waiting = 0;
  double worst_round_trip_ms = 0;
  for (int i = 0; i < 100; ++i) {
    const auto sent = std::chrono::steady_clock::now();
    if (i % 10 == 7) {
      press("<Control-Key-z>");
    } else if (i % 10 == 8) {
      press("<Control-Shift-Key-Z>");
    } else {
      const std::pair<int, int> at = targets[i % 3 == 0 ? 1 : 0];
      interp().call("event", "generate", app().canvas, "<Motion>", "-x", at.first, "-y", at.second,
                    "-when", "tail");
      interp().call("event", "generate", app().canvas, "<ButtonPress-1>", "-x", at.first, "-y",
                    at.second, "-when", "tail");
    }
    most_waiting = std::max(most_waiting, app().tasks().waiting());
    // The window answers: an idle callback queued now runs (how soon is the benchmark's to say).
    interp().eval("set ::storm_answered 0; after idle {set ::storm_answered 1}");
    ASSERT_TRUE(
        pump_until([&] { return interp().eval("set ::storm_answered").str() == "1"; }, 30000));
    worst_round_trip_ms = std::max(
        worst_round_trip_ms,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
  }
  RecordProperty("worst_round_trip_ms", static_cast<int>(worst_round_trip_ms));
  EXPECT_LE(most_waiting, 1u);
  ASSERT_TRUE(wait_for_remake());
  EXPECT_EQ(app().pending_makes(), 0);
  EXPECT_TRUE(dialogs().calls_of("tk_messageBox").empty());
  EXPECT_EQ(errors_.error_count(), 0);
  EXPECT_TRUE(background_errors().empty());
  EXPECT_EQ(state(app().make_btn), "normal");
  EXPECT_EQ(state(app().save_btn), "normal");
  EXPECT_EQ(shown_image(), photo_name(app().current_photo()));

  // The same picture and choices, made directly: the clicks in force, as the last make took them.
  ASSERT_TRUE(processor_.last_settings());
  const std::vector<glimmora::RemovalChoice> choices = processor_.last_settings()->removal.choices;
  ASSERT_FALSE(choices.empty());
  glimmora::ErrorHandler errors;
  glimmora::VeskelProcessor direct(errors);
  direct.adopt_image(picture, "storm.png");
  const Image expected =
      direct.process(0.0, glimmora::SizeMode::desktop_icon, app().tolerance_var->get(),
                     {glimmora::Background::border, glimmora::Edges::smooth, choices});
  EXPECT_EQ(processor_.processed_image()->to_vector(), expected.to_vector());
  const std::string single = (fs::path(files_.path()) / "storm_icon.png").string();
  dialogs().answer("tk_getSaveFile", single);
  dialogs().answer("tk_messageBox", "ok");
  interp().call(app().save_btn, "invoke");
  EXPECT_EQ(glimmora::imaging::decode_file(single).to_vector(), expected.to_vector());
}

// A make that the full queue drops (reported once) leaves nothing pending: the window is ready
// for the next click, which makes the icon once the queue has room again.
TEST_F(RegionTest, MakeDroppedByAFullQueueLeavesNothingPending) {
  make_ring_icon();
  std::atomic<bool> release{false};
  ASSERT_TRUE(hold_worker(release));
  for (std::size_t i = 0; i < glimmora::TaskQueue::CAPACITY; ++i) {
    app().tasks().schedule("fill", [] { return 0; });
  }
  dialogs().answer("tk_messageBox", "ok");
  pointer_event("<ButtonPress-1>", over_icon(128, 128));
  const auto boxes = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-message"), "Too many tasks. Please wait.");
  EXPECT_EQ(app().pending_makes(), 0);
  EXPECT_FALSE(app().loading->active);
  EXPECT_EQ(state(app().make_btn), "normal");
  EXPECT_EQ(state(app().save_btn), "normal");
  release = true;
  ASSERT_TRUE(pump_until([&] { return app().tasks().waiting() == 0; }, 30000));
  // The click's choice is in force: the next click's make carries it too.
  pointer_event("<ButtonPress-1>", over_icon(128 + 120, 128 - 120));
  ASSERT_TRUE(wait_for_remake());
  EXPECT_EQ(app().pending_makes(), 0);
  EXPECT_EQ(centre_alpha(), 255);
  EXPECT_EQ(processor_.processed_image()->pixel(128 + 120, 128 - 120)[3], 255);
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
