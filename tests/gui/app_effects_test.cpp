// The animated title and subtitle, the button pulse, the loading bar and the error box.
#include <chrono>
#include <iterator>

#include "tests/gui/app_fixture.h"

namespace {

using app_test::AppTest;
using glimmora::AnimationEffects;

// Asks Tk for each label's colour rather than reading the animation's own data, and keeps the
// order of labels, so entry i of the result belongs to letter i.
std::vector<std::string> foregrounds(const std::vector<std::string>& labels, tk::Interp& interp) {
  std::vector<std::string> out;
  for (const std::string& label : labels) {
    out.push_back(interp.call(label, "cget", "-foreground").str());
  }
  return out;
}

TEST_F(AppTest, TitleHasEightLettersInTheTitleFont) {
  AnimationEffects& anim = *app().anim;
  ASSERT_EQ(anim.gradient_labels.size(), 8u);
  std::string text;
  // The letters are joined in vector order. Since each one is packed to the left, that is also the
  // order they are read on screen, provided they were packed in the same order.
  for (const std::string& label : anim.gradient_labels) {
    text += tcl(label, "cget", "-text");
    EXPECT_EQ(tcl(label, "cget", "-font"), "Helvetica 26 bold");
    EXPECT_EQ(tcl("pack", "info", label).find("-side left") != std::string::npos, true);
    EXPECT_EQ(tcl("winfo", "parent", label), app().title_row);
  }
  EXPECT_EQ(text, "Glimmora");
  ASSERT_EQ(anim.subtitle_labels.size(), 16u);
  text.clear();
  for (const std::string& label : anim.subtitle_labels) {
    text += tcl(label, "cget", "-text");
    EXPECT_EQ(tcl(label, "cget", "-font"), "Helvetica 13 italic");
  }
  EXPECT_EQ(text, "made by Quenwick");
  // Both started with their first tick at once.
  EXPECT_TRUE(anim.running);
  EXPECT_TRUE(anim.subtitle_running);
  EXPECT_EQ(anim.step, 1);
  EXPECT_EQ(anim.subtitle_step, 1);
}

// The ticks are called directly and the loop never waits for events, so the test does not depend
// on timer speed. Letter i must show colour (i + step) % 7: at step 1 letter 0 has colour 1, and
// letter 6 wraps round to colour 0.
TEST_F(AppTest, TitleColoursTravelAndRepeatEverySevenTicks) {
  AnimationEffects& anim = *app().anim;
  const auto& colours = AnimationEffects::GRADIENT_COLORS;
  std::vector<std::vector<std::string>> seen;
  // The step counter wraps at 14, two full rounds of the seven colours. Fifteen ticks are enough
  // to cross that wrap from any starting step, and the pattern must run on through it without a
  // jump.
  for (int tick = 0; tick < 15; ++tick) {
    // Read before the tick, because a tick paints with the current step and leaves the counter one
    // further on.
    const int step = anim.step;
    anim._gradient_tick();
    EXPECT_EQ(anim.step, (step + 1) % 14);
    seen.push_back(foregrounds(anim.gradient_labels, interp()));
    for (std::size_t i = 0; i < seen.back().size(); ++i) {
      EXPECT_EQ(seen.back()[i], colours[(i + step) % 7]) << "tick " << tick << " letter " << i;
    }
  }
  // Adding to t instead of subtracting from the unsigned size avoids underflow. With 15 snapshots
  // t runs from 0 to 7, so eight pairs are compared.
  for (std::size_t t = 0; t + 7 < seen.size(); ++t) {
    EXPECT_EQ(seen[t], seen[t + 7]);
    EXPECT_NE(seen[t], seen[t + 1]);
  }
  // A second start does nothing.
  const int step = anim.step;
  // A start that was not ignored would run its first tick at once and advance the step.
  anim.start_gradient();
  EXPECT_EQ(anim.step, step);
}

TEST_F(AppTest, SubtitleColoursRepeatEveryFiveTicksAndSpacesAreNeverRecoloured) {
  AnimationEffects& anim = *app().anim;
  const auto& colours = AnimationEffects::SUBTITLE_COLORS;
  const std::string marker = "#123456";
  std::vector<std::size_t> spaces;
  for (std::size_t i = 0; i < anim.subtitle_labels.size(); ++i) {
    if (tcl(anim.subtitle_labels[i], "cget", "-text") == " ") {
      spaces.push_back(i);
      // The spaces get a colour set from outside the animation; a tick that painted them would
      // overwrite it.
      interp().call(anim.subtitle_labels[i], "configure", "-foreground", marker);
    }
  }
  // In "made by Quenwick" the letters of "made" take indexes 0 to 3, so the spaces fall on 4 and
  // 7.
  EXPECT_EQ(spaces, (std::vector<std::size_t>{4, 7}));
  std::vector<std::vector<std::string>> seen;
  for (int tick = 0; tick < 16; ++tick) {
    const int step = anim.subtitle_step;
    anim._subtitle_tick();
    EXPECT_EQ(anim.subtitle_step, (step + 1) % 15);
    seen.push_back(foregrounds(anim.subtitle_labels, interp()));
    for (std::size_t i = 0; i < seen.back().size(); ++i) {
      const bool space = i == 4 || i == 7;
      // A space is skipped but still uses up its place in the colour sequence: at step 0 the "e"
      // at index 3 has colour 3, and the "b" at index 5 has colour 0, not 4.
      EXPECT_EQ(seen.back()[i], space ? marker : colours[(i + step) % 5]) << "tick " << tick;
    }
  }
  for (std::size_t t = 0; t + 5 < seen.size(); ++t) {
    EXPECT_EQ(seen[t], seen[t + 5]);
  }
  const int step = anim.subtitle_step;
  anim.start_subtitle_wave();
  EXPECT_EQ(anim.subtitle_step, step);
}

TEST_F(AppTest, AnimationsTickOnTheirTimers) {
  AnimationEffects& anim = *app().anim;
  int title_ticks = 0;
  int subtitle_ticks = 0;
  int last_title = anim.step;
  int last_subtitle = anim.subtitle_step;
  // Here the event loop drives the ticks. Steps are compared with != because the counters wrap to
  // 0. Several ticks between two polls count as one, so the totals can be too low but never too
  // high.
  ASSERT_TRUE(pump_until([&] {
    if (anim.step != last_title) {
      ++title_ticks;
      last_title = anim.step;
    }
    if (anim.subtitle_step != last_subtitle) {
      ++subtitle_ticks;
      last_subtitle = anim.subtitle_step;
    }
    return title_ticks >= 3 && subtitle_ticks >= 2;
  }));
}

TEST_F(AppTest, PulseShowsTheAccentStyleThenRestoresTheRecordedOne) {
  interp().call("ttk::label", ".styled", "-text", "x", "-style", "Header.TLabel");
  struct Case {
    std::string widget;
    std::string final_style;
  };
  // A plain button has no style of its own: it ends in the accent style.
  for (const Case& c : {Case{app().save_btn, "Accent.TButton"}, Case{".styled", "Header.TLabel"}}) {
    SCOPED_TRACE(c.widget);
    app().anim->success_pulse(c.widget);
    EXPECT_EQ(tcl(c.widget, "cget", "-style"), "Accent.TButton");  // the first step runs at once
    // The accent stays through the pulse's steps; when it has ended the recorded style is back.
    std::vector<std::string> seen;
    // Only changes of style are recorded, however often the condition is polled. The style is read
    // before the pulse count, so the restored style is still captured on the poll that ends the
    // wait.
    EXPECT_TRUE(pump_until([&] {
      const std::string style = tcl(c.widget, "cget", "-style");
      if (seen.empty() || seen.back() != style) {
        seen.push_back(style);
      }
      return app().anim->pulses_running() == 0;
    }));
    EXPECT_EQ(seen.front(), "Accent.TButton");
    // One entry when the final style is the accent itself, as for the save button; two when
    // another style is restored, as for the label.
    EXPECT_LE(seen.size(), 2u) << "the style changed more than once";
    EXPECT_EQ(tcl(c.widget, "cget", "-style"), c.final_style);
  }
  // Two pulses at once on one widget both end; the second recorded the first one's accent, so
  // the widget keeps the accent.
  app().anim->success_pulse(".styled");
  // No events run between the two calls, so the first pulse has not yet put Header.TLabel back
  // when the second records the style.
  app().anim->success_pulse(".styled");
  EXPECT_EQ(app().anim->pulses_running(), 2u);
  EXPECT_TRUE(pump_until([&] { return app().anim->pulses_running() == 0; }));
  EXPECT_EQ(tcl(".styled", "cget", "-style"), "Accent.TButton");
}

// Nothing of the bar shows before it is needed, and it comes and goes over the preview area's
// top right corner, beside its header, without moving anything else.
TEST_F(AppTest, LoadingBarComesAndGoesWithoutMovingAnything) {
  glimmora::InformativeLoadingBar& bar = *app().loading;
  // Pending layout work must be finished before mapping and positions are read; otherwise the
  // places taken below could still change for reasons unrelated to the bar.
  update();
  EXPECT_EQ(tcl("winfo", "ismapped", bar.frame), "0");
  EXPECT_EQ(tcl("winfo", "ismapped", bar.progress), "0");
  // Where every other widget of the right-hand area is, and how large.
  auto places = [&] {
    std::vector<std::string> out;
    for (const std::string& w : tcl_words("winfo", "children", app().right_area)) {
      // Path, screen position and size go into one string, so a widget that moves, resizes,
      // appears or disappears makes the lists unequal.
      out.push_back(w + " " + tcl("winfo", "rootx", w) + "," + tcl("winfo", "rooty", w) + " " +
                    tcl("winfo", "width", w) + "x" + tcl("winfo", "height", w));
    }
    return out;
  };
  const std::vector<std::string> before = places();
  for (const char* message : {"Loading image...", "Processing icon..."}) {
    SCOPED_TRACE(message);
    bar.show(message);
    EXPECT_TRUE(bar.active);
    update();
    EXPECT_EQ(tcl(bar.label, "cget", "-text"), message);
    EXPECT_EQ(tcl("winfo", "ismapped", bar.progress), "1");
    EXPECT_EQ(places(), before);
    // Within the right-hand area, at its top right.
    const auto number = [&](const char* what, const std::string& w) {
      return std::stoi(tcl("winfo", what, w));
    };
    // Right edges are compared as left edge plus width: in an area starting at 300 and 500 wide, a
    // frame 200 wide would have to start at 600.
    EXPECT_EQ(number("rootx", bar.frame) + number("width", bar.frame),
              number("rootx", app().right_area) + number("width", app().right_area));
    EXPECT_EQ(number("rooty", bar.frame), number("rooty", app().right_area));
    bar.hide();
    EXPECT_FALSE(bar.active);
    update();
    EXPECT_EQ(tcl("winfo", "ismapped", bar.frame), "0");
    EXPECT_EQ(places(), before);
    bar.hide();  // hiding twice changes nothing
    EXPECT_EQ(tcl("winfo", "ismapped", bar.frame), "0");
  }
}

TEST_F(AppTest, LoadingBarMovesOnlyWhileActive) {
  glimmora::InformativeLoadingBar& bar = *app().loading;
  auto value = [&] { return std::stod(tcl(bar.progress, "cget", "-value")); };
  const double before = value();
  // The condition is never true, so this just runs the event loop until the time limit, giving a
  // stray timer the chance to move the bar. The result is ignored because running out of time is
  // expected.
  pump_until([] { return false; }, 60);
  EXPECT_EQ(value(), before);
  bar.show();
  ASSERT_TRUE(pump_until([&] { return value() >= before + 3; }));
  bar.hide();
  // Taken right after hiding, before any event runs, so a step still waiting in the queue would
  // show up as a difference.
  const double stopped = value();
  pump_until([] { return false; }, 60);
  EXPECT_EQ(value(), stopped);
}

TEST_F(AppTest, SixReportsGiveFiveErrorBoxesAndTheSixthGoesToTheStatusLine) {
  // Six answers for five expected boxes: a wrongly shown sixth box would then succeed and be
  // caught by the call count, instead of failing for want of an answer.
  for (int i = 0; i < 6; ++i) {
    dialogs().answer("tk_messageBox", "ok");
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int i = 1; i <= 6; ++i) {
    errors_.show_error("Report " + std::to_string(i), "Something failed\nin detail");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Report 6: Something failed\nin detail\n");
  // Standard output is where a report goes when its box fails, so empty output shows that none of
  // the first five fell back to it.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const auto calls = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(calls.size(), 5u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(gui_test::DialogSeam::option(calls[i], "-icon"), "error");
    EXPECT_EQ(gui_test::DialogSeam::option(calls[i], "-title"), "Report " + std::to_string(i + 1));
    EXPECT_EQ(gui_test::DialogSeam::option(calls[i], "-message"), "Something failed\nin detail");
  }
  // The status line holds only the message's first line, while standard error got the whole text.
  EXPECT_EQ(app().status_var->get(), "❌ Report 6: Something failed");
  EXPECT_EQ(errors_.error_count(), 6);
}

TEST_F(AppTest, ReportTextWithAFailureAttached) {
  dialogs().answer("tk_messageBox", "ok");
  const std::runtime_error failure("disk full");
  errors_.show_error("Save Failed", "Could not save the image", &failure);
  const auto calls = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(gui_test::DialogSeam::option(calls[0], "-title"), "Save Failed");
  // The failure follows after a blank line, as its class name without the namespace and then its
  // what() text.
  EXPECT_EQ(gui_test::DialogSeam::option(calls[0], "-message"),
            "Could not save the image\n\nruntime_error: disk full");
}

TEST_F(AppTest, ReportGoesToStandardOutputWhenTheBoxCannotBeShown) {
  // No answer queued: the stand-in dialog fails as a broken dialog would.
  testing::internal::CaptureStdout();
  errors_.show_error("Load Failed", "Cannot open image:\n/x.png");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR [Load Failed] Cannot open image:\n/x.png\n");
  // Without a main window there is no box either.
  interp().call("destroy", ".");
  // The earlier capture ended when its text was fetched; GoogleTest allows only one capture of a
  // stream at a time.
  testing::internal::CaptureStdout();
  errors_.show_error("Task Failed", "Error in process");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR [Task Failed] Error in process\n");
}

}  // namespace
