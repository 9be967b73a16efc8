// The task queue: runs slow work on one worker thread and brings results back to the UI thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "glimmora/catch_error.h"
#include "tk/interp.h"
#include "tk/post.h"

namespace glimmora {

// A first-in first-out queue of fixed capacity whose put and take wait a bounded time.
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

  // Appends `item` when there is room within `timeout`; returns false (item not taken) otherwise.
  bool put(T&& item, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!not_full_.wait_for(lock, timeout, [&] { return items_.size() < capacity_; })) {
      return false;
    }
    items_.push_back(std::move(item));
    not_empty_.notify_one();
    return true;
  }

  // Removes the oldest item, waiting at most `timeout` (or until wake() is called).
  std::optional<T> take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!not_empty_.wait_for(lock, timeout, [&] { return !items_.empty() || woken_; })) {
      return std::nullopt;
    }
    woken_ = false;
    if (items_.empty()) {
      return std::nullopt;
    }
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    not_full_.notify_one();
    return item;
  }

  // Makes a waiting take() return at once.
  void wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    not_empty_.notify_all();
  }

  [[nodiscard]] std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> items_;
  bool woken_ = false;
};

// Runs scheduled functions one at a time on its worker thread. Results and failure reports reach
// the UI thread only by posting, so the worker never touches Tcl. The worker never keeps the
// process alive: it stops as soon as the UI loop has ended (nothing it makes could be shown any
// more), and a task still running when the process ends is abandoned with it.
class TaskQueue {
 public:
  static constexpr std::size_t CAPACITY = 50;
  static constexpr std::chrono::milliseconds PUT_TIMEOUT{3000};
  static constexpr std::chrono::milliseconds TAKE_TIMEOUT{500};

  // Starts the worker. `root` carries results to the UI thread; `errors` shows failure reports.
  explicit TaskQueue(tk::Poster root, ErrorHandler& errors = error_handler);
  // Stops the worker: joins it when it is idle, else lets it finish its current task on its own
  // (detached). Entries still queued are dropped without their callbacks. The process-wide queue
  // is never destroyed.
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Queues `fn` (named `name` in failure reports). Called on the UI thread. Waits at most
  // PUT_TIMEOUT for room; when the queue stays full, reports "Queue Overload", drops the entry
  // (its callback is never called) and returns false, so that the caller can take back what it
  // set up for the task. Later, on the UI thread, `callback` gets fn's result, or nullopt after
  // fn failed and its "Task Failed" report has been shown.
  template <class F>
  bool schedule(std::string name, F fn,
                std::function<void(std::optional<std::invoke_result_t<F&>>)> callback = {}) {
    using R = std::invoke_result_t<F&>;
    static_assert(!std::is_void_v<R>, "a task returns a value");
    using Callback = std::function<void(std::optional<R>)>;
    auto shared_callback = callback ? std::make_shared<Callback>(std::move(callback)) : nullptr;
    Entry entry;
    entry.name = std::move(name);
    entry.run = [fn = std::move(fn), shared_callback]() mutable -> std::function<void()> {
      R result = fn();
      if (!shared_callback) {
        return {};
      }
      return [shared_callback, result = std::move(result)]() mutable {
        (*shared_callback)(std::optional<R>(std::move(result)));
      };
    };
    if (shared_callback) {
      entry.on_failure = [shared_callback] { (*shared_callback)(std::nullopt); };
    }
    return put(std::move(entry));
  }

  // Entries waiting (not counting the one running).
  [[nodiscard]] std::size_t waiting() const { return state_->queue.size(); }

 private:
  struct Entry {
    std::string name;
    // Runs the function; returns the call of the callback to post (empty without a callback).
    std::function<std::function<void()>()> run;
    // The call of the callback with none, posted after a failure (empty without a callback).
    std::function<void()> on_failure;
  };
  struct State {
    State(tk::Poster poster, ErrorHandler& errors)
        : root(std::move(poster)), errors(errors), queue(CAPACITY) {}
    tk::Poster root;
    ErrorHandler& errors;
    BoundedQueue<Entry> queue;
    std::mutex mutex;
    bool running = true;  // guarded by mutex
    bool busy = false;    // guarded by mutex: a task is under way
  };

  bool put(Entry&& entry);
  static void work(std::shared_ptr<State> state);
  static void run_entry(State& state, Entry& entry);

  std::shared_ptr<State> state_;
  std::thread worker_;
};

// Creates the process-wide task queue for the main window's interpreter and returns it. Called
// once; later calls return the same queue.
TaskQueue& init_queue_handler(tk::Interp& root);

// The process-wide queue; null until init_queue_handler.
extern TaskQueue* task_queue;

}  // namespace glimmora
