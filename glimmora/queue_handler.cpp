#include "glimmora/queue_handler.h"

namespace glimmora {

TaskQueue* task_queue = nullptr;

TaskQueue::TaskQueue(tk::Poster root, ErrorHandler& errors)
    : state_(std::make_shared<State>(std::move(root), errors)), worker_(work, state_) {}

TaskQueue::~TaskQueue() {
  bool busy = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->running = false;
    busy = state_->busy;
  }
  state_->queue.wake();
  if (busy) {
    worker_.detach();  // it holds its own reference to the state
  } else {
    worker_.join();  // returns at once: the worker sees `running` cleared before any new task
  }
}

bool TaskQueue::put(Entry&& entry) {
  if (!state_->queue.put(std::move(entry), PUT_TIMEOUT)) {
    state_->errors.show_error("Queue Overload", "Too many tasks. Please wait.");
    return false;
  }
  return true;
}

void TaskQueue::work(std::shared_ptr<State> state) {
  while (state->root.alive()) {
    std::optional<Entry> entry = state->queue.take(TAKE_TIMEOUT);
    {
      std::lock_guard lock(state->mutex);
      if (!state->running) {
        return;
      }
      if (!entry) {
        continue;
      }
      state->busy = true;
    }
    run_entry(*state, *entry);
    entry.reset();  // the task's captures go before the worker reports itself idle
    std::lock_guard lock(state->mutex);
    state->busy = false;
  }
}

void TaskQueue::run_entry(State& state, Entry& entry) {
  std::function<void()> deliver;
  try {
    deliver = entry.run();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    const std::string message = "Error in " + entry.name;
    try {
      // The report is a modal box on the UI thread; the worker waits until it is closed.
      state.root.run_and_wait([&] { state.errors.show_error("Task Failed", message, failure); });
    } catch (const tk::UiGone&) {
      return;  // the window has closed: nobody is left to tell
    } catch (...) {
      // The report itself failed; the caller still learns of the failure through the callback.
    }
    deliver = std::move(entry.on_failure);
  }
  if (deliver) {
    state.root.post(std::move(deliver));
  }
}

TaskQueue& init_queue_handler(tk::Interp& root) {
  if (task_queue == nullptr) {
    // Lives as long as the process: its worker is never joined, so closing the window during a
    // long task does not hold the process back.
    task_queue = new TaskQueue(root.poster());
  }
  return *task_queue;
}

}  // namespace glimmora
