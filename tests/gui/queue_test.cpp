// The task queue on a real Tcl event loop: results and failure reports reach the UI thread in
// order, a full queue is reported, and a long task never holds the process back.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "glimmora/newest_request.h"
#include "glimmora/queue_handler.h"
#include "tests/gui/harness.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using glimmora::TaskQueue;

// The window's error box as the window builds it: a modal message box, which the seam records.
// While "shown" it runs a nested event loop for a moment, as a real modal box does, so that a
// callback posted too early would run inside it and show up out of order in the log.
class LoggingErrorBox : public glimmora::ErrorBox {
 public:
  LoggingErrorBox(tk::Interp& interp, std::vector<std::string>& log) : interp_(interp), log_(log) {}

  bool show_error_box(const std::string& title, const std::string& text) override {
    if (std::this_thread::get_id() != ui_thread_) {
      ++off_ui_thread;
    }
    log_.push_back("box open: " + title);
    tk::MessageBoxOptions box;
    box.icon = tk::MessageIcon::error;
    box.title = title;
    box.message = text;
    box.parent = ".";
    tk::message_box(interp_, box);
    interp_.eval("after 50 {set ::box_closed 1}; vwait ::box_closed");
    log_.push_back("box closed: " + title);
    return true;
  }

  int off_ui_thread = 0;

 private:
  tk::Interp& interp_;
  std::vector<std::string>& log_;
  const std::thread::id ui_thread_ = std::this_thread::get_id();
};

class TaskQueueTest : public gui_test::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    box_ = std::make_unique<LoggingErrorBox>(interp(), log_);
    errors_.set_error_box(box_.get());
    queue_ = std::make_unique<TaskQueue>(interp().poster(), errors_);
  }
  void TearDown() override {
    queue_.reset();
    box_.reset();
    TkTest::TearDown();
  }

  // A callback that logs its value ("none" for a failure) and the thread it ran on.
  std::function<void(std::optional<int>)> logging_callback() {
    return [this](std::optional<int> result) {
      if (std::this_thread::get_id() != ui_thread_) {
        ++callbacks_off_ui_thread_;
      }
      log_.push_back("callback: " + (result ? std::to_string(*result) : std::string("none")));
    };
  }

  std::vector<std::string> log_;
  glimmora::ErrorHandler errors_;
  std::unique_ptr<LoggingErrorBox> box_;
  std::unique_ptr<TaskQueue> queue_;
  const std::thread::id ui_thread_ = std::this_thread::get_id();
  int callbacks_off_ui_thread_ = 0;
};

TEST_F(TaskQueueTest, SuccessCallsBackOnceOnTheUiThreadWithTheResult) {
  std::atomic<bool> ran_on_worker{false};
  queue_->schedule(
      "process",
      [&] {
        ran_on_worker = std::this_thread::get_id() != ui_thread_;
        return 42;
      },
      logging_callback());
  EXPECT_TRUE(pump_until([&] { return !log_.empty(); }));
  interp().update();
  EXPECT_EQ(log_, std::vector<std::string>{"callback: 42"});
  EXPECT_TRUE(ran_on_worker.load());
  EXPECT_EQ(callbacks_off_ui_thread_, 0);
  EXPECT_EQ(errors_.error_count(), 0);
}

TEST_F(TaskQueueTest, SuccessWithoutCallbackDropsTheResult) {
  std::promise<void> ran;
  queue_->schedule("process", [&] {
    ran.set_value();
    return std::string("dropped");
  });
  EXPECT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
  // A later task's callback proves the loop has had the chance to run anything posted before.
  queue_->schedule(
      "later", [] { return 1; }, logging_callback());
  EXPECT_TRUE(pump_until([&] { return !log_.empty(); }));
  EXPECT_EQ(log_, std::vector<std::string>{"callback: 1"});
  EXPECT_EQ(errors_.error_count(), 0);
}

TEST_F(TaskQueueTest, FailureIsReportedFirstThenTheCallbackGetsNone) {
  dialogs().answer("tk_messageBox", "ok");
  queue_->schedule(
      "process", []() -> int { throw std::runtime_error("No image loaded"); }, logging_callback());
  EXPECT_TRUE(pump_until([&] { return log_.size() == 3; }));
  EXPECT_EQ(log_, (std::vector<std::string>{"box open: Task Failed", "box closed: Task Failed",
                                            "callback: none"}));
  const auto boxes = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-title"), "Task Failed");
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-message"),
            "Error in process\n\nruntime_error: No image loaded");
  EXPECT_EQ(box_->off_ui_thread, 0);
  EXPECT_EQ(callbacks_off_ui_thread_, 0);
}

TEST_F(TaskQueueTest, FailureWithoutCallbackIsStillReportedAndTheWorkerGoesOn) {
  dialogs().answer("tk_messageBox", "ok");
  queue_->schedule("export", []() -> int { throw std::invalid_argument("bad size"); });
  queue_->schedule(
      "next", [] { return 7; }, logging_callback());
  EXPECT_TRUE(pump_until([&] { return log_.size() == 3; }));
  EXPECT_EQ(log_, (std::vector<std::string>{"box open: Task Failed", "box closed: Task Failed",
                                            "callback: 7"}));
  EXPECT_EQ(gui_test::DialogSeam::option(dialogs().calls_of("tk_messageBox").at(0), "-message"),
            "Error in export\n\ninvalid_argument: bad size");
}

TEST_F(TaskQueueTest, FullQueueReportsOverloadAfterThreeSecondsAndDropsTheEntry) {
  // Hold the worker in a first task so that the next 50 entries fill the queue.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  queue_->schedule(
      "blocker",
      [&] {
        started.set_value();
        released.wait();
        return -1;
      },
      logging_callback());
  ASSERT_EQ(started.get_future().wait_for(30s), std::future_status::ready);
  for (int i = 0; i < 50; ++i) {
    queue_->schedule(
        "quick", [i] { return i; }, logging_callback());
  }
  EXPECT_EQ(queue_->waiting(), 50u);

  dialogs().answer("tk_messageBox", "ok");
  bool dropped_called = false;
  const auto start = std::chrono::steady_clock::now();
  queue_->schedule(
      "dropped", [] { return 99; }, [&](std::optional<int>) { dropped_called = true; });
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 3s);
  EXPECT_LT(waited, 120s);  // bounded: a full queue never blocks the UI thread for good
  EXPECT_EQ(log_,
            (std::vector<std::string>{"box open: Queue Overload", "box closed: Queue Overload"}));
  const auto boxes = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-title"), "Queue Overload");
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-message"), "Too many tasks. Please wait.");

  release.set_value();
  EXPECT_TRUE(pump_until([&] { return log_.size() == 2 + 51; }));
  std::vector<std::string> expected = {"box open: Queue Overload", "box closed: Queue Overload",
                                       "callback: -1"};
  for (int i = 0; i < 50; ++i) {
    expected.push_back("callback: " + std::to_string(i));
  }
  EXPECT_EQ(log_, expected);  // posted callbacks run in posting order
  // Once the queue has drained, a new entry fits again and the dropped one never comes back.
  queue_->schedule(
      "after", [] { return 100; }, logging_callback());
  EXPECT_TRUE(pump_until([&] { return log_.size() == expected.size() + 1; }));
  EXPECT_EQ(log_.back(), "callback: 100");
  EXPECT_FALSE(dropped_called);
  EXPECT_EQ(callbacks_off_ui_thread_, 0);
}

// Closing the window while a task runs ends the process at once. The child half runs in a
// separate process (started by the parent below) with the process-wide queue.
TEST(TaskQueueExit, DISABLED_ChildClosesWindowDuringLongTask) {
  tk::Interp interp(gui_test::test_interp_options());
  TaskQueue& queue = glimmora::init_queue_handler(interp);
  EXPECT_EQ(&queue, &glimmora::init_queue_handler(interp));
  std::promise<void> started;
  queue.schedule("process", [&] {
    started.set_value();
    std::this_thread::sleep_for(120s);
    return 0;
  });
  started.get_future().wait();
  tk::Timer close = interp.after(100ms, [&] { interp.call("destroy", "."); });
  interp.run();
}

TEST(TaskQueueExit, ClosingTheWindowDuringALongTaskEndsTheProcessAtOnce) {
  std::vector<std::string> args = {
      "/proc/self/exe", "--gtest_also_run_disabled_tests",
      "--gtest_filter=TaskQueueExit.DISABLED_ChildClosesWindowDuringLongTask"};
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  // The child's task sleeps for two minutes; wait for at most one before giving up on it.
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    ASSERT_NE(done, -1);
    if (done == pid) {
      break;
    }
    if (std::chrono::steady_clock::now() - start > 60s) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the process waited for its worker";
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

// The newest request: an offer while one waits replaces it and asks for no second task; each
// take empties the slot; numbers count every offer.
TEST(NewestRequestTest, OffersReplaceTheWaitingRequest) {
  glimmora::NewestRequest<std::string> requests;
  struct Step {
    const char* offer;  // nullptr: take instead
    bool schedule;      // offer: a task must be scheduled
    const char* taken;  // take: the request taken, nullptr for none
    std::uint64_t number;
  };
  const Step steps[] = {
      {nullptr, false, nullptr, 0}, {"a", true, nullptr, 1},  {"b", false, nullptr, 2},
      {"c", false, nullptr, 3},     {nullptr, false, "c", 3}, {nullptr, false, nullptr, 3},
      {"d", true, nullptr, 4},      {nullptr, false, "d", 4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.offer != nullptr ? step.offer : "take");
    if (step.offer != nullptr) {
      EXPECT_EQ(requests.offer(step.offer), step.schedule);
    } else {
      const auto taken = requests.take();
      ASSERT_EQ(taken.has_value(), step.taken != nullptr);
      if (taken) {
        EXPECT_EQ(taken->request, step.taken);
        EXPECT_EQ(taken->number, step.number);
      }
    }
    EXPECT_EQ(requests.newest(), step.number);
  }
}

}  // namespace
