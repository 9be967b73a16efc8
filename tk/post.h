// Handing work to the UI thread from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tk {

namespace detail {
struct UiState;
}

// A copyable, thread-safe handle on one interpreter's UI thread (Interp::poster()). It may outlive
// the interpreter: once the UI loop has ended (Interp::run returned, or the Interp was destroyed),
// posting does nothing and waiting throws UiGone, so a worker never hangs on a closed window.
class Poster {
 public:
  Poster() = default;  // not attached to any UI thread: behaves as if the loop had ended
  explicit Poster(std::shared_ptr<detail::UiState> state) : state_(std::move(state)) {}

  // Queues `fn` to run on the UI thread's event loop; posted calls run in posting order (also
  // inside nested loops such as a modal dialog's). An exception from `fn` becomes a background
  // error of the interpreter. Returns false, dropping `fn` unrun, when the loop has ended.
  bool post(std::function<void()> fn) const;

  // Runs `fn` on the UI thread and waits for it: directly when called on the UI thread, else
  // posted. Rethrows what `fn` throws; throws UiGone, without running `fn`, when the loop has
  // ended or ends before `fn` has run. Must not be called by a thread that the UI thread waits
  // for (it would wait forever).
  void run_and_wait(std::function<void()> fn) const;

  // run_and_wait that returns `fn`'s result.
  template <class F>
  auto call_on_ui(F&& fn) const -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      run_and_wait([&fn] { fn(); });
    } else {
      std::optional<R> result;
      run_and_wait([&fn, &result] { result.emplace(fn()); });
      return std::move(*result);
    }
  }

  // True on the thread that owns the interpreter (false for a detached Poster).
  [[nodiscard]] bool on_ui_thread() const;
  // False once the loop has ended.
  [[nodiscard]] bool alive() const;

 private:
  std::shared_ptr<detail::UiState> state_;
};

}  // namespace tk
