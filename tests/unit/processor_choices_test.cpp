// The processor's removal choices: source coordinates kept over Rotate and Flip, the settings of
// the last make, the region under a pixel of the icon, and the clicks with their Undo and Redo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "glimmora/catch_error.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/transform.h"
#include "glimmora/veskel.h"
#include "tests/support/fixtures.h"
#include "tests/support/shadowed_ring.h"
#include "tests/unit/imaging_support.h"

namespace glimmora {
namespace {

using fixtures::make_image;
using fixtures::Rgba;

// Two dark rings on white, of different sizes and not placed symmetrically, so every turn and
// mirror of the picture is a different picture: openings A (centre 10, 9) and B (centre 27, 12).
Image two_rings() {
  return make_image(36, 20, [](int x, int y) -> Rgba {
    const double a = std::hypot(x + 0.5 - 10, y + 0.5 - 9);
    const double b = std::hypot(x + 0.5 - 27, y + 0.5 - 12);
    const bool dark = (a >= 4 && a <= 7) || (b >= 3 && b <= 6);
    return dark ? Rgba{20, 20, 60, 255} : Rgba{255, 255, 255, 255};
  });
}

struct SilentBox : ErrorBox {
  bool show_error_box(const std::string&, const std::string&) override { return true; }
};

class ProcessorChoices : public ::testing::Test {
 protected:
  void SetUp() override {
    imaging::init_imaging("processor_choices_tests");
    handler_.set_error_box(&box_);
    proc_.adopt_image(two_rings(), "two_rings.png");
  }
  SilentBox box_;
  ErrorHandler handler_;
  VeskelProcessor proc_{handler_};
};

TEST_F(ProcessorChoices, RotateAndFlipKeepAChoiceOnItsPixels) {
  const RemovalOptions keep_a{Background::all, Edges::hard, {{10, 9, ChoiceVerb::keep}}};
  const Image unturned = imaging::make_icon(two_rings(), {0.0, SizeMode::unchanged, 42.0, keep_a});
  using Step = bool (VeskelProcessor::*)();
  using Turn = Image (*)(const Image&);
  struct Case {
    std::string name;
    std::vector<std::pair<Step, Turn>> steps;
  };
  const std::pair<Step, Turn> rotate{&VeskelProcessor::rotate_90, imaging::rotate_90_clockwise};
  const std::pair<Step, Turn> flip_h{&VeskelProcessor::flip_horizontal, imaging::mirror_left_right};
  const std::pair<Step, Turn> flip_v{&VeskelProcessor::flip_vertical, imaging::mirror_top_bottom};
  const Case cases[] = {
      {"none", {}},
      {"rotate", {rotate}},
      {"rotate twice", {rotate, rotate}},
      {"rotate three times", {rotate, rotate, rotate}},
      {"flip horizontally", {flip_h}},
      {"flip vertically", {flip_v}},
      {"rotate, flip horizontally", {rotate, flip_h}},
      {"flip vertically, rotate, flip horizontally", {flip_v, rotate, flip_h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(proc_.reset_to_original());
    Image expected = unturned;
    for (const auto& [step, turn] : c.steps) {
      ASSERT_TRUE((proc_.*step)());
      expected = turn(expected);  // the trim commutes with turns and mirrors
    }
    const Image made = proc_.process(0.0, SizeMode::unchanged, 42.0, keep_a);
    EXPECT_TRUE(imaging::testing::same_pixels(made, expected));
    // The settings are remembered as given: in source coordinates.
    const std::optional<ProcessSettings> last = proc_.last_settings();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->removal, keep_a);
    // Exports make their sizes with the same choice on the same pixels.
    const int side = std::max(made.width(), made.height());
    EXPECT_TRUE(imaging::testing::same_pixels(proc_.icon_source()->square(side),
                                              imaging::fit_and_pad(made, {side, side})));
  }
}

TEST_F(ProcessorChoices, OrientationMapsBothWays) {
  Orientation o(7, 4);
  const std::vector<Orientation (Orientation::*)() const> steps = {
      &Orientation::rotated_90, &Orientation::mirrored_left_right, &Orientation::rotated_90,
      &Orientation::mirrored_top_bottom, &Orientation::rotated_90};
  Image picture = make_image(7, 4, [](int x, int y) -> Rgba {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0, 255};
  });
  const Image source = picture;
  for (const auto step : steps) {
    o = (o.*step)();
    picture = step == &Orientation::rotated_90            ? imaging::rotate_90_clockwise(picture)
              : step == &Orientation::mirrored_left_right ? imaging::mirror_left_right(picture)
                                                          : imaging::mirror_top_bottom(picture);
    ASSERT_EQ(o.width(), picture.width());
    ASSERT_EQ(o.height(), picture.height());
    for (int y = 0; y < source.height(); ++y) {
      for (int x = 0; x < source.width(); ++x) {
        const auto [wx, wy] = o.to_working(x, y);
        ASSERT_EQ(picture.pixel(wx, wy)[0], x);
        ASSERT_EQ(picture.pixel(wx, wy)[1], y);
        EXPECT_EQ(o.to_source(wx, wy), (std::pair{x, y}));
      }
    }
  }
}

// Whether source pixel (x, y) of two_rings() lies in opening A or B.
char opening_at(int x, int y) {
  if (std::hypot(x + 0.5 - 10, y + 0.5 - 9) < 4) {
    return 'A';
  }
  if (std::hypot(x + 0.5 - 27, y + 0.5 - 12) < 3) {
    return 'B';
  }
  return '-';
}

TEST_F(ProcessorChoices, RegionAtIconMapsIconPixelsBackToTheirRegion) {
  EXPECT_FALSE(proc_.region_at_icon(0, 0)) << "no icon made yet";
  // Desktop Icon magnifies the trimmed 36 x 20 rings to 256 wide, padded above and below; with
  // a quarter turn the picture stands upright, padded left and right.
  struct Case {
    bool turned;
    int icon_x, icon_y;
    char opening;  // '-' for no hit
  };
  // Unturned: the trimmed picture is the whole 36 x 20 (the rings touch no border, but the
  // white around them is removed), so scale is about 256 / 30.
  const Case cases[] = {
      {false, 0, 0, '-'},     // padding
      {false, 128, 2, '-'},   // padding above
      {false, -1, 128, '-'},  // outside the icon
      {false, 256, 128, '-'},
  };
  const Image icon = proc_.process(0.0, SizeMode::desktop_icon, 42.0, {});
  ASSERT_EQ(icon.width(), 256);
  for (const Case& c : cases) {
    EXPECT_FALSE(proc_.region_at_icon(c.icon_x, c.icon_y)) << c.icon_x << "," << c.icon_y;
  }
  // Every icon pixel: a hit exactly where the icon shows an opening's pixel (or the white
  // around the rings within the trim box), and its choice names a source pixel of that region.
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "upright");
    ASSERT_TRUE(proc_.reset_to_original());
    if (turned) {
      ASSERT_TRUE(proc_.rotate_90());
    }
    std::vector<RemovalChoice> keeps;
    for (const bool with_keep : {false, true}) {  // before and after a click keeps A
      const Image made =
          proc_.process(0.0, SizeMode::desktop_icon, 42.0, {Background::all, Edges::hard, keeps});
      int hits_a = 0;
      for (int y = 0; y < 256; y += 3) {
        for (int x = 0; x < 256; x += 3) {
          const std::optional<RegionHit> hit = proc_.region_at_icon(x, y);
          if (!hit) {
            continue;
          }
          ASSERT_EQ(hit->overlay.width(), 256);
          ASSERT_EQ(hit->overlay.height(), 256);
          EXPECT_GT(hit->overlay.pixel(x, y)[3], 0) << "the pointer's pixel is in the overlay";
          const char opening = opening_at(hit->choice.x, hit->choice.y);
          if (opening == 'A') {
            ++hits_a;
            EXPECT_EQ(hit->choice.verb, with_keep ? ChoiceVerb::remove : ChoiceVerb::keep);
          } else if (opening == 'B') {
            EXPECT_EQ(hit->choice.verb, ChoiceVerb::keep);
          }
          const Image rings = two_rings();  // held: the pixel below points into it
          EXPECT_EQ(rings.pixel(hit->choice.x, hit->choice.y)[0], 255)
              << "the choice names a white source pixel";
          if (opening != '-') {
            // Within an opening, the overlay covers the opening only: its corner pixels of the
            // icon (the rings' outside) are not tinted.
            EXPECT_EQ(hit->overlay.pixel(0, 0)[3], 0);
          }
        }
      }
      EXPECT_GT(hits_a, 5);
      // A click on opening A adds a choice that keeps it; the next make fills it in.
      keeps = {{10, 9, ChoiceVerb::keep}};
    }
  }
}

TEST_F(ProcessorChoices, RegionAtIconIsNoneOnTheSubjectAndTheHitFollowsTheLastMake) {
  proc_.process(0.0, SizeMode::unchanged, 42.0, {});
  // Unchanged: the icon is the trimmed picture, here its whole (the rings touch no border, and
  // the trim cuts to the rings' box).
  const std::optional<Image> icon = proc_.processed_image();
  ASSERT_TRUE(icon);
  // Icon pixel of source (10, 9) is (10 - left, 9 - top) for the trim's box.
  int left = 36;
  int top = 20;
  const Image src = two_rings();
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 36; ++x) {
      if (src.pixel(x, y)[0] != 255) {
        left = std::min(left, x);
        top = std::min(top, y);
      }
    }
  }
  const std::optional<RegionHit> on_a = proc_.region_at_icon(10 - left, 9 - top);
  ASSERT_TRUE(on_a);
  EXPECT_EQ(on_a->choice, (RemovalChoice{10, 9, ChoiceVerb::keep}));
  EXPECT_FALSE(proc_.region_at_icon(10 - left, 4 - top)) << "on ring A";
  ASSERT_TRUE(proc_.rotate_90());
  EXPECT_FALSE(proc_.region_at_icon(10 - left, 9 - top)) << "a transform drops the last make";
  EXPECT_FALSE(proc_.last_settings());
}

// Makes after hovers, clicks and transforms start from what earlier makes and look-ups left; each
// icon must be the one a fresh processor makes with the same settings and choices.
TEST_F(ProcessorChoices, MakesAfterClicksAndTransformsAreThoseOfAFreshProcessor) {
  using Step = bool (VeskelProcessor::*)();
  const Step turns[] = {nullptr, &VeskelProcessor::rotate_90, &VeskelProcessor::flip_horizontal};
  const RemovalOptions pairs[] = {{Background::all, Edges::hard},
                                  {Background::border, Edges::hard},
                                  {Background::all, Edges::smooth},
                                  {Background::border, Edges::smooth}};
  for (const RemovalOptions& pair : pairs) {
    for (const double crop : {0.0, 5.0}) {
      SCOPED_TRACE(std::string(imaging::to_string(pair.background)) + "/" +
                   std::string(imaging::to_string(pair.edges)) + " crop " + std::to_string(crop));
      proc_.adopt_image(two_rings(), "two_rings.png");
      std::vector<Step> done;
      RemovalOptions options = pair;
      for (const Step turn : turns) {
        if (turn != nullptr) {
          ASSERT_TRUE((proc_.*turn)());
          done.push_back(turn);
        }
        proc_.process(crop, SizeMode::unchanged, 42.0, options);
        // Hovers over every pixel of the icon, then clicks the first two regions met.
        const Image icon = *proc_.processed_image();
        int clicks = 0;
        for (int y = 0; y < icon.height() && clicks < 2; ++y) {
          for (int x = 0; x < icon.width() && clicks < 2; ++x) {
            const std::optional<RegionHit> hit = proc_.region_at_icon(x, y);
            if (hit && (x + y) % 3 == 0) {
              options.choices.push_back(hit->choice);
              const Image clicked = proc_.process(crop, SizeMode::unchanged, 42.0, options);
              VeskelProcessor fresh(handler_);
              fresh.adopt_image(two_rings(), "two_rings.png");
              for (const Step step : done) {
                ASSERT_TRUE((fresh.*step)());
              }
              EXPECT_TRUE(imaging::testing::same_pixels(
                  clicked, fresh.process(crop, SizeMode::unchanged, 42.0, options)))
                  << options.choices.size() << " choices, " << done.size() << " transforms";
              ++clicks;
            }
          }
        }
        EXPECT_GT(clicks, 0);
      }
    }
  }
}

// Clicks on the icon are kept by the processor and applied by every make after the choices it is
// given; Undo and Redo take them back and put them back, Rotate and Flip keep them on their
// pixels, and a reset or another picture forgets them. Each make must be the one a fresh
// processor makes from the same turns with the same choices passed in.
TEST_F(ProcessorChoices, ClicksAreAppliedByEveryMakeUntilUndoneOrForgotten) {
  const RemovalChoice keep_b{27, 12, ChoiceVerb::keep};
  using Step = bool (VeskelProcessor::*)();
  std::vector<Step> turns;
  // Checks the next make against a fresh processor given `choices`, and the history's state.
  const auto expect_make = [&](const std::vector<RemovalChoice>& given,
                               const std::vector<RemovalChoice>& choices, bool can_undo,
                               bool can_redo) {
    const RemovalOptions options{Background::all, Edges::hard, given};
    const Image made = proc_.process(0.0, SizeMode::desktop_icon, 42.0, options);
    VeskelProcessor fresh(handler_);
    fresh.adopt_image(two_rings(), "two_rings.png");
    for (const Step step : turns) {
      ASSERT_TRUE((fresh.*step)());
    }
    EXPECT_TRUE(imaging::testing::same_pixels(
        made,
        fresh.process(0.0, SizeMode::desktop_icon, 42.0, {Background::all, Edges::hard, choices})));
    ASSERT_TRUE(proc_.last_settings());
    EXPECT_EQ(proc_.last_settings()->removal.choices, choices);
    EXPECT_EQ(proc_.can_undo_click(), can_undo);
    EXPECT_EQ(proc_.can_redo_click(), can_redo);
  };
  // The icon pixel that shows source pixel (x, y), found through the hover's look-up.
  const auto icon_pixel_of = [&](int x, int y) -> std::pair<int, int> {
    const Image icon = *proc_.processed_image();
    for (int iy = 0; iy < icon.height(); ++iy) {
      for (int ix = 0; ix < icon.width(); ++ix) {
        const std::optional<RegionHit> hit = proc_.region_at_icon(ix, iy);
        if (hit && opening_at(hit->choice.x, hit->choice.y) == opening_at(x, y)) {
          return {ix, iy};
        }
      }
    }
    ADD_FAILURE() << "no icon pixel shows opening " << opening_at(x, y);
    return {-1, -1};
  };

  EXPECT_FALSE(proc_.click_at_icon(128, 128)) << "no icon made yet";
  expect_make({}, {}, false, false);
  EXPECT_FALSE(proc_.click_at_icon(0, 0)) << "on the padding";
  EXPECT_FALSE(proc_.can_undo_click());
  const auto [ax, ay] = icon_pixel_of(10, 9);
  const RemovalChoice click_a = proc_.region_at_icon(ax, ay)->choice;
  ASSERT_TRUE(proc_.click_at_icon(ax, ay));
  expect_make({}, {click_a}, true, false);
  // Given choices come first, the clicks after them.
  expect_make({keep_b}, {keep_b, click_a}, true, false);
  ASSERT_TRUE(proc_.rotate_90());
  turns.push_back(&VeskelProcessor::rotate_90);
  expect_make({}, {click_a}, true, false);
  ASSERT_TRUE(proc_.undo_click());
  EXPECT_FALSE(proc_.undo_click());
  expect_make({}, {}, false, true);
  ASSERT_TRUE(proc_.redo_click());
  EXPECT_FALSE(proc_.redo_click());
  ASSERT_TRUE(proc_.flip_horizontal());
  turns.push_back(&VeskelProcessor::flip_horizontal);
  expect_make({}, {click_a}, true, false);
  // A click on the kept opening removes it again, on top of the keep; after an Undo, a new
  // click (on the icon made before the Undo) leaves nothing to redo.
  const auto [kx, ky] = icon_pixel_of(10, 9);
  const RemovalChoice remove_a = proc_.region_at_icon(kx, ky)->choice;
  EXPECT_EQ(remove_a.verb, ChoiceVerb::remove);
  ASSERT_TRUE(proc_.click_at_icon(kx, ky));
  expect_make({}, {click_a, remove_a}, true, false);
  ASSERT_TRUE(proc_.undo_click());
  ASSERT_TRUE(proc_.can_redo_click());
  const RemovalChoice again = proc_.region_at_icon(kx, ky)->choice;  // on the icon before
  ASSERT_TRUE(proc_.click_at_icon(kx, ky));
  expect_make({}, {click_a, again}, true, false);

  struct Forget {
    const char* what;
    std::function<void()> act;
  };
  const Forget forgets[] = {
      {"reset", [&] { ASSERT_TRUE(proc_.reset_to_original()); }},
      {"another picture", [&] { proc_.adopt_image(two_rings(), "two_rings.png"); }},
  };
  for (const Forget& f : forgets) {
    SCOPED_TRACE(f.what);
    proc_.process(0.0, SizeMode::desktop_icon, 42.0, {});
    const auto [x, y] = icon_pixel_of(10, 9);
    ASSERT_TRUE(proc_.click_at_icon(x, y));
    ASSERT_TRUE(proc_.undo_click());
    ASSERT_TRUE(proc_.redo_click());
    ASSERT_TRUE(proc_.can_undo_click());
    f.act();
    turns.clear();
    EXPECT_FALSE(proc_.can_undo_click());
    EXPECT_FALSE(proc_.can_redo_click());
    expect_make({}, {}, false, false);
  }
}

// With shadows removed, the region the pointer shows on a shadow is exactly what its click
// flips: the cast shadow the rule removed comes back whole, the shaded paper it missed goes whole,
// and nothing else changes.
TEST_F(ProcessorChoices, AShadowShownIsTheShadowItsClickFlips) {
  proc_.adopt_image(testing::shadowed_ring(120), "shadowed.png");
  RemovalOptions options;
  options.shadows = imaging::Shadows::remove;
  const Image before = proc_.process(0.0, SizeMode::unchanged, 42.0, options);
  // Trimmed to the corner marks, 3 pixels in from each side, whatever the removal takes: icon
  // pixel (x, y) shows pixel (x + 3, y + 3) of the picture.
  ASSERT_EQ(before.width(), 114);
  struct Case {
    const char* where;
    int x, y;
    ChoiceVerb verb;
  };
  const Case cases[] = {
      {"the shaded paper inside the ring", 57, 57, ChoiceVerb::remove},
      {"the cast shadow beside the ring", 57 + 36, 57 + 36, ChoiceVerb::keep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    proc_.process(0.0, SizeMode::unchanged, 42.0, options);
    const std::optional<RegionHit> hit = proc_.region_at_icon(c.x, c.y);
    ASSERT_TRUE(hit.has_value());
    EXPECT_TRUE(hit->shadow);
    EXPECT_FALSE(hit->outer);
    EXPECT_EQ(hit->choice.verb, c.verb);
    RemovalOptions clicked = options;
    clicked.choices.push_back(hit->choice);
    const Image after = proc_.process(0.0, SizeMode::unchanged, 42.0, clicked);
    // Paper kept with the shadow widens the trimmed box to the whole picture: icon pixel (x, y)
    // before is (x + shift, y + shift) after.
    const int shift = (after.width() - before.width()) / 2;
    ASSERT_TRUE(shift == 0 || shift == 3) << after.width();
    int shown = 0;
    for (int y = 0; y < before.height(); ++y) {
      for (int x = 0; x < before.width(); ++x) {
        const bool in_region = hit->overlay.pixel(x, y)[3] != 0;
        const bool flipped =
            (before.pixel(x, y)[3] == 0) != (after.pixel(x + shift, y + shift)[3] == 0);
        ASSERT_EQ(in_region, flipped) << x << "," << y;
        shown += in_region ? 1 : 0;
      }
    }
    EXPECT_GT(shown, 50);
  }
  // The ring is no shadow, and without Remove shadows nothing but white is offered.
  EXPECT_FALSE(proc_.region_at_icon(57, 57 + 30));
  proc_.process(0.0, SizeMode::unchanged, 42.0, RemovalOptions{});
  EXPECT_FALSE(proc_.region_at_icon(57, 57));
}

}  // namespace
}  // namespace glimmora
