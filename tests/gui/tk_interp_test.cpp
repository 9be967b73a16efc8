// The interpreter owner: start-up, window class, the event loop and its end.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/gui/harness.h"

namespace {

using gui_test::TkTest;
using namespace std::chrono_literals;

// Runs a command and returns its standard output.
std::string capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
      out += buffer;
    }
    pclose(pipe);
  }
  return out;
}

class TkInterp : public TkTest {};

TEST_F(TkInterp, StartsWithUtf8TheClamThemeAndTkdnd) {
  EXPECT_EQ(interp().call("encoding", "system").str(), "utf-8");
  EXPECT_TRUE(interp().has_tkdnd());
  EXPECT_EQ(interp().call("package", "present", "tkdnd").str(), "2.6");
  interp().call("ttk::style", "theme", "use", "clam");
  EXPECT_EQ(interp().call("ttk::style", "theme", "use").str(), "clam");
  interp().call("ttk::label", ".drop");
  EXPECT_NO_THROW(interp().call("tkdnd::drop_target", "register", ".drop", "DND_Files"));
  // The real command line never reaches Tk.
  EXPECT_EQ(interp().call("set", "::argv").str(), "");
  EXPECT_EQ(interp().call("set", "::argv0").str(), "glimmora_test");
}

// WM_CLASS is what ties a window to its desktop entry: check it as the desktop sees it.
// Window sizes follow the display's density in desktop-like quarter steps, never below 96 dpi's.
TEST_F(TkInterp, DisplayScaleFollowsTkScaling) {
  struct Case {
    double dpi;
    double scale;
    const char* geometry;  // of 980 x 700 on this screen, kept within it
  };
  const long long screen_w = tk::to_int(nullptr, interp().call("winfo", "screenwidth", ".").get());
  const long long screen_h = tk::to_int(nullptr, interp().call("winfo", "screenheight", ".").get());
  const Case cases[] = {
      {72, 1.0, "980x700"},    {96, 1.0, "980x700"},    {100, 1.0, "980x700"},
      {120, 1.25, "1225x875"}, {144, 1.5, "1470x1050"}, {192, 2.0, "1960x1400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    interp().call("tk", "scaling", c.dpi / 72.0);
    const double scale = tk::display_scale(interp());
    EXPECT_EQ(scale, c.scale);
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(c.geometry, "%dx%d", &w, &h), 2);
    EXPECT_EQ(tk::scaled_geometry(interp(), 980, 700, scale),
              std::to_string(std::min<long long>(w, screen_w)) + "x" +
                  std::to_string(std::min<long long>(h, screen_h)));
  }
}

TEST(TkInterpClass, WindowClassIsAppNameAndClass) {
  struct Case {
    const char* app_name;
    const char* class_name;
    const char* wm_class;
  };
  for (const Case c : {Case{"glimmora", "glimmora", "\"glimmora\", \"glimmora\""},
                       Case{"setup", "", "\"setup\", \"Setup\""}}) {
    SCOPED_TRACE(c.app_name);
    tk::InterpOptions options;
    options.app_name = c.app_name;
    options.class_name = c.class_name;
    tk::Interp interp(options);
    const std::string title = std::string("class probe ") + c.app_name;
    interp.call("wm", "title", ".", title);
    // The X server learns the window and its properties only once Tk has mapped it, which takes
    // a while on a busy machine: ask again until it answers.
    const std::string expected = std::string("WM_CLASS(STRING) = ") + c.wm_class + "\n";
    std::string got;
    interp.pump_until(
        [&] {
          got = capture("xprop -name '" + title + "' WM_CLASS 2>/dev/null");
          return got == expected;
        },
        30s);
    EXPECT_EQ(got, expected);
  }
}

TEST(TkInterpStart, NoDisplayGivesTclsMessage) {
  const char* saved = getenv("DISPLAY");
  const std::string display = saved != nullptr ? saved : "";
  struct Case {
    const char* value;  // null: unset
    const char* message;
  };
  for (const Case c : {Case{nullptr, "no display name and no $DISPLAY environment variable"},
                       Case{":977", "couldn't connect to display \":977\""}}) {
    SCOPED_TRACE(c.message);
    if (c.value == nullptr) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", c.value, 1);
    }
    try {
      tk::Interp interp;
      ADD_FAILURE() << "Tk started without a display";
    } catch (const tk::TclError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  setenv("DISPLAY", display.c_str(), 1);
  tk::Interp interp;  // and a display still works afterwards
  EXPECT_TRUE(interp.has_main_window());
}

TEST(TkInterpStart, InterpretersFollowOneAnother) {
  for (int i = 0; i < 4; ++i) {
    tk::Interp interp(gui_test::test_interp_options());
    interp.call("ttk::button", ".b", "-text", "✨ Make Icon " + std::to_string(i));
    interp.call("pack", ".b");
    interp.update();
    EXPECT_EQ(interp.call(".b", "cget", "-text").str(), "✨ Make Icon " + std::to_string(i));
    EXPECT_EQ(interp.call("winfo", "ismapped", ".b").str(), "1");
  }
}

// Objects of the layer held by a window that goes after its interpreter release nothing then.
TEST(TkInterpStart, ObjectsMayOutliveTheirInterpreter) {
  auto interp = std::make_unique<tk::Interp>(gui_test::test_interp_options());
  tk::Command command = interp->create_command([](tk::CommandArgs) { return tk::Obj(); });
  tk::StringVar var(*interp, "", "x");
  var.on_write([] {});
  tk::Timer timer = interp->after(10s, [] {});
  const std::uint8_t pixel[4] = {1, 2, 3, 4};
  auto photo = std::make_unique<tk::Photo>(*interp, pixel, 1, 1, 4);
  interp.reset();
  photo.reset();
  EXPECT_TRUE(timer.active());
}

TEST(TkInterpLoop, RunEndsWhenTheMainWindowIsDestroyed) {
  tk::Interp interp(gui_test::test_interp_options());
  int ticks = 0;
  tk::Timer tick;
  std::function<void()> on_tick = [&] {
    if (++ticks == 3) {
      interp.call("destroy", ".");
    } else {
      tick = interp.after(1ms, on_tick);
    }
  };
  tick = interp.after(1ms, on_tick);
  interp.run();
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(interp.has_main_window());
  EXPECT_FALSE(interp.poster().alive());
}

TEST(TkInterpLoop, QuitPostedFromAnotherThreadEndsRun) {
  tk::Interp interp(gui_test::test_interp_options());
  tk::Poster poster = interp.poster();
  std::thread worker([&] {
    std::this_thread::sleep_for(20ms);
    poster.post([&] { interp.quit(); });
  });
  interp.run();
  worker.join();
  EXPECT_TRUE(interp.has_main_window());  // quit leaves the windows; the destructor removes them
  EXPECT_FALSE(poster.alive());
}

TEST(TkInterpLoop, BackgroundErrorsGoToStandardErrorByDefault) {
  tk::Interp interp(gui_test::test_interp_options());
  testing::internal::CaptureStderr();
  interp.report_background_error("lost in the loop");
  interp.eval("after 0 {error {from a timer}}");
  bool done = false;
  tk::Timer end = interp.after(20ms, [&] { done = true; });
  interp.pump_until([&] { return done; }, 30s);
  // Tk reports background errors from an idle handler, which a busy loop may not have reached
  // yet when the timer fires: run what is pending.
  interp.update();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error in Tk callback: lost in the loop"), std::string::npos) << err;
  EXPECT_NE(err.find("Error in Tk callback: from a timer\n"), std::string::npos) << err;
  EXPECT_NE(err.find("(\"after\" script)"), std::string::npos) << err;  // Tcl's error trace
}

}  // namespace
