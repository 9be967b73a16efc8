// Internal to the toolkit layer: the state shared between an interpreter's UI thread and the
// threads that post to it.
#pragma once

#include <tcl.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace tk::detail {

// A thread waiting in Poster::run_and_wait. Guarded by UiState::mutex.
struct Waiter {
  enum class Phase { pending, done, gone };
  Phase phase = Phase::pending;
  std::exception_ptr error;
};

struct UiState {
  UiState(Tcl_ThreadId thread, Tcl_Interp* interp) : thread(thread), interp(interp) {}

  const Tcl_ThreadId thread;
  // Used on the UI thread only; null once posting has ended.
  Tcl_Interp* interp;

  std::mutex mutex;
  std::condition_variable changed;
  bool alive = true;                          // guarded by mutex
  std::set<std::shared_ptr<Waiter>> waiters;  // guarded by mutex
};

// Ends posting for good: later posts are refused, waiting threads get UiGone, and posts still
// queued are dropped unrun. UI thread only.
void end_posting(UiState& state);

// Hands `message` to the interpreter's background error handling without disturbing its current
// result. UI thread only; does nothing for a null interpreter.
void report_background_error(Tcl_Interp* interp, std::string_view message);

// The message of the exception being handled, for reports.
std::string current_exception_message(const std::exception_ptr& error);

}  // namespace tk::detail
