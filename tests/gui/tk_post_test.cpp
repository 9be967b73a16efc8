// Posting work from other threads to the UI thread, and what happens when the loop ends.
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/harness.h"

namespace {

using gui_test::TkTest;
using namespace std::chrono_literals;

class TkPost : public TkTest {};

TEST_F(TkPost, PostsFromAThreadRunInOrderOnTheUiThread) {
  constexpr int kCount = 200;
  const std::thread::id ui_thread = std::this_thread::get_id();
  std::vector<int> order;
  std::atomic<int> elsewhere{0};
  tk::Poster poster = interp().poster();
  std::thread worker([&] {
    EXPECT_FALSE(poster.on_ui_thread());
    for (int i = 0; i < kCount; ++i) {
      EXPECT_TRUE(poster.post([&, i] {
        if (std::this_thread::get_id() != ui_thread) {
          ++elsewhere;
        }
        order.push_back(i);
      }));
    }
  });
  worker.join();
  EXPECT_TRUE(pump_until([&] { return order.size() == kCount; }));
  std::vector<int> expected(kCount);
  for (int i = 0; i < kCount; ++i) {
    expected[i] = i;
  }
  EXPECT_EQ(order, expected);
  EXPECT_EQ(elsewhere.load(), 0);
  EXPECT_TRUE(poster.on_ui_thread());
}

TEST_F(TkPost, CallOnUiReturnsResultsAndFailures) {
  tk::Poster poster = interp().poster();
  interp().call("ttk::label", ".l", "-text", "💾 Save Single");
  auto text = std::async(std::launch::async, [&] {
    return poster.call_on_ui([&] { return interp().call(".l", "cget", "-text").str(); });
  });
  auto failure = std::async(std::launch::async, [&] {
    poster.call_on_ui([]() -> int { throw std::range_error("on the UI thread"); });
  });
  auto tcl_failure = std::async(
      std::launch::async, [&] { poster.run_and_wait([&] { interp().call("no_such_command"); }); });
  EXPECT_TRUE(pump_until([&] {
    return text.wait_for(0s) == std::future_status::ready &&
           failure.wait_for(0s) == std::future_status::ready &&
           tcl_failure.wait_for(0s) == std::future_status::ready;
  }));
  EXPECT_EQ(text.get(), "💾 Save Single");
  EXPECT_THROW(failure.get(), std::range_error);
  EXPECT_THROW(tcl_failure.get(), tk::TclError);
  EXPECT_TRUE(background_errors().empty());
}

TEST_F(TkPost, CallOnUiFromTheUiThreadRunsAtOnce) {
  tk::Poster poster = interp().poster();
  EXPECT_EQ(poster.call_on_ui([] { return 41 + 1; }), 42);
  int ran = 0;
  poster.run_and_wait([&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

TEST_F(TkPost, FailureInAPostedCallIsReportedInTheBackground) {
  tk::Poster poster = interp().poster();
  bool after = false;
  std::thread([&] {
    poster.post([] { throw std::runtime_error("posted call failed"); });
    poster.post([&] { after = true; });
  }).join();
  EXPECT_TRUE(pump_until([&] { return after && !background_errors().empty(); }));
  EXPECT_EQ(background_errors(), std::vector<std::string>{"posted call failed"});
}

TEST_F(TkPost, PostsRunInsideNestedEventLoops) {
  // A modal dialog runs a nested loop (vwait); posted calls must still get through.
  tk::Poster poster = interp().poster();
  std::thread worker([&] { poster.run_and_wait([&] { interp().call("set", "::released", 1); }); });
  interp().call("vwait", "::released");
  worker.join();
  EXPECT_EQ(interp().call("set", "::released").str(), "1");
}

// Tk services window events alone while it waits for the X server inside its own calls, with
// every other X event held back; a posted call (which may open a modal box) waits for the loop.
TEST_F(TkPost, PostsWaitOutTkServicingWindowEventsAlone) {
  tk::Poster poster = interp().poster();
  bool ran = false;
  ASSERT_TRUE(poster.post([&] { ran = true; }));
  while (Tcl_ServiceEvent(TCL_WINDOW_EVENTS) != 0) {
  }
  EXPECT_FALSE(ran) << "a posted call ran while only window events were serviced";
  EXPECT_TRUE(pump_until([&] { return ran; }));
}

// The loop ends while a worker waits for the UI thread: the worker gets UiGone at once instead
// of hanging, and nothing posted later runs.
TEST_F(TkPost, WaitersGetUiGoneWhenTheLoopEnds) {
  tk::Poster poster = interp().poster();
  std::atomic<bool> ran_late{false};
  std::promise<void> waiting;
  auto waiter = std::async(std::launch::async, [&] {
    waiting.set_value();
    poster.run_and_wait([&] { ran_late = true; });
  });
  waiting.get_future().wait();
  std::this_thread::sleep_for(100ms);  // let the waiter queue its call (UiGone either way)
  interp().call("destroy", ".");
  interp().run();
  EXPECT_THROW(waiter.get(), tk::UiGone);
  EXPECT_FALSE(poster.alive());
  EXPECT_FALSE(poster.post([&] { ran_late = true; }));
  EXPECT_THROW(poster.run_and_wait([] {}), tk::UiGone);
  std::thread([&] { EXPECT_THROW(poster.call_on_ui([] { return 1; }), tk::UiGone); }).join();
  interp().update();
  EXPECT_FALSE(ran_late.load());
}

TEST(TkPosterLifetime, PosterOutlivesItsInterpreter) {
  tk::Poster poster;
  EXPECT_FALSE(poster.alive());
  EXPECT_FALSE(poster.post([] {}));
  EXPECT_THROW(poster.run_and_wait([] {}), tk::UiGone);
  {
    tk::Interp interp(gui_test::test_interp_options());
    poster = interp.poster();
    EXPECT_TRUE(poster.alive());
  }
  EXPECT_FALSE(poster.alive());
  std::thread([&] {
    EXPECT_FALSE(poster.post([] {}));
    EXPECT_THROW(poster.run_and_wait([] {}), tk::UiGone);
  }).join();
}

}  // namespace
