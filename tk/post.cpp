#include "tk/post.h"

#include <utility>
#include <vector>

#include "tk/obj.h"
#include "tk/ui_state.h"

namespace tk {

namespace detail {

namespace {

// A queued post. Tcl frees the event itself (it is ckalloc'd); `fn` is ours.
struct PostedEvent {
  Tcl_Event header;
  UiState* state;
  std::function<void()>* fn;
};

int run_posted(Tcl_Event* event, int flags) {
  // Tk services the event queue for window events only while it waits inside its own calls for
  // the X server (a toplevel's first mapping, a geometry change), and holds back every other X
  // event meanwhile. A posted call run there that opens a modal box would wait in a nested loop
  // that never sees a key or a click. Such calls stay queued until the event loop proper (or
  // `update`, `vwait`) asks for all kinds of event.
  if ((flags & TCL_FILE_EVENTS) == 0) {
    return 0;
  }
  auto* posted = reinterpret_cast<PostedEvent*>(event);
  std::unique_ptr<std::function<void()>> fn(std::exchange(posted->fn, nullptr));
  Tcl_Interp* interp = posted->state->interp;
  try {
    (*fn)();
  } catch (...) {
    report_background_error(interp, current_exception_message(std::current_exception()));
  }
  return 1;
}

// Collects the unrun posts of one UiState so that end_posting can destroy them after Tcl has let
// go of its event queue.
struct DropList {
  UiState* state;
  std::vector<std::unique_ptr<std::function<void()>>> dropped;
};

int drop_posted(Tcl_Event* event, ClientData data) {
  auto* drop = static_cast<DropList*>(data);
  if (event->proc != run_posted) {
    return 0;
  }
  auto* posted = reinterpret_cast<PostedEvent*>(event);
  if (posted->state != drop->state) {
    return 0;
  }
  drop->dropped.emplace_back(std::exchange(posted->fn, nullptr));
  return 1;
}

// Queues `fn` on the UI thread; the caller holds state.mutex and has checked `alive`.
void queue_locked(UiState& state, std::function<void()> fn) {
  auto* event = reinterpret_cast<PostedEvent*>(ckalloc(sizeof(PostedEvent)));
  event->header.proc = run_posted;
  event->header.nextPtr = nullptr;
  event->state = &state;
  event->fn = new std::function<void()>(std::move(fn));
  Tcl_ThreadQueueEvent(state.thread, &event->header, TCL_QUEUE_TAIL);
  Tcl_ThreadAlert(state.thread);
}

}  // namespace

void end_posting(UiState& state) {
  {
    std::lock_guard lock(state.mutex);
    if (!state.alive) {
      return;
    }
    state.alive = false;
    for (const auto& waiter : state.waiters) {
      waiter->phase = Waiter::Phase::gone;
    }
    state.waiters.clear();
  }
  state.changed.notify_all();
  DropList drop{&state, {}};
  Tcl_DeleteEvents(drop_posted, &drop);
  state.interp = nullptr;
  // `drop` goes out of scope here, destroying the dropped calls on the UI thread.
}

void report_background_error(Tcl_Interp* interp, std::string_view message) {
  if (interp == nullptr) {
    return;
  }
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  Tcl_SetObjResult(interp, Tcl_NewStringObj(message.data(), static_cast<int>(message.size())));
  Tcl_BackgroundException(interp, TCL_ERROR);
  Tcl_RestoreInterpState(interp, saved);
}

std::string current_exception_message(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown C++ exception";
  }
}

}  // namespace detail

bool Poster::post(std::function<void()> fn) const {
  if (!state_) {
    return false;
  }
  std::lock_guard lock(state_->mutex);
  if (!state_->alive) {
    return false;
  }
  detail::queue_locked(*state_, std::move(fn));
  return true;
}

void Poster::run_and_wait(std::function<void()> fn) const {
  if (!state_) {
    throw UiGone();
  }
  if (on_ui_thread()) {
    if (!alive()) {
      throw UiGone();
    }
    fn();
    return;
  }
  auto waiter = std::make_shared<detail::Waiter>();
  detail::UiState* state = state_.get();
  std::unique_lock lock(state->mutex);
  if (!state->alive) {
    throw UiGone();
  }
  state->waiters.insert(waiter);
  detail::queue_locked(*state, [state, waiter, fn = std::move(fn)] {
    std::exception_ptr error;
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard done_lock(state->mutex);
      waiter->error = error;
      waiter->phase = detail::Waiter::Phase::done;
      state->waiters.erase(waiter);
    }
    state->changed.notify_all();
  });
  state->changed.wait(lock, [&] { return waiter->phase != detail::Waiter::Phase::pending; });
  if (waiter->phase == detail::Waiter::Phase::gone) {
    throw UiGone();
  }
  if (waiter->error) {
    std::rethrow_exception(waiter->error);
  }
}

bool Poster::on_ui_thread() const {
  return state_ != nullptr && Tcl_GetCurrentThread() == state_->thread;
}

bool Poster::alive() const {
  if (!state_) {
    return false;
  }
  std::lock_guard lock(state_->mutex);
  return state_->alive;
}

}  // namespace tk
