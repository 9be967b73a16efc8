// The owner of a Tcl interpreter with Tk loaded: creation, calls into Tcl, C++ commands, timers,
// the event loop and orderly shutdown.
#pragma once

#include <tcl.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tk/obj.h"
#include "tk/post.h"

namespace tk {

struct InterpOptions {
  // Becomes argv0 before Tk starts: the first string of the main window's WM_CLASS.
  std::string app_name = "tk";
  // The main window's class, the second string of WM_CLASS; empty keeps Tk's ("Tk" or the
  // title-cased app name).
  std::string class_name;
  // `package require tkdnd` (with /usr/lib/tkdnd2.6 on auto_path as a fallback).
  bool load_tkdnd = false;
  // When tkdnd cannot be loaded: false throws; true goes on without it (has_tkdnd() is false and
  // tkdnd_error() says why).
  bool tkdnd_optional = false;
};

// The arguments of a C++ command, without the command's own name. Valid during the call only.
using CommandArgs = std::span<Tcl_Obj* const>;
// A C++ command returns its Tcl result (a null Obj for the empty result). Any exception it throws
// becomes a Tcl error whose message is what().
using CommandFn = std::function<Obj(CommandArgs)>;

class Interp;

// A Tcl command backed by a C++ callable. Deletes the command when destroyed (unless a script or
// the interpreter's end already deleted it). Must be destroyed on the UI thread.
class Command {
 public:
  Command();
  Command(Command&&) noexcept;
  Command& operator=(Command&&) noexcept;
  ~Command();

  // The fully qualified command name.
  [[nodiscard]] const std::string& name() const;
  // The command with fixed arguments as a list, for `-command` options and `after` scripts.
  template <class... A>
  [[nodiscard]] Obj script(const A&... args) const {
    return make_list(name(), args...);
  }

  struct State;

 private:
  friend class Interp;
  explicit Command(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A one-shot timer of the UI thread's event loop. Cancelled when destroyed or reassigned, so a
// callback never outlives the object that holds its Timer. The callback may reassign its own
// Timer (to re-arm). An exception from the callback becomes a background error. Nothing runs once
// the interpreter's loop has ended.
class Timer {
 public:
  Timer();
  Timer(Timer&&) noexcept;
  Timer& operator=(Timer&&) noexcept;
  ~Timer();

  void cancel();
  // True while armed and not yet fired or cancelled.
  [[nodiscard]] bool active() const;

  struct State;

 private:
  friend class Interp;
  explicit Timer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Receives an error that no caller could see (event handlers, posted calls, timers, traces).
using BackgroundErrorFn = std::function<void(const std::string& message, const std::string& info)>;

// One interpreter with Tk (and optionally tkdnd) on the calling thread, which becomes its UI
// thread. Every member except poster() and on_ui_thread() must be called on that thread. Several
// Interps may exist one after another in a process (checked), each with its own main window.
class Interp {
 public:
  // Creates the interpreter, loads Tk and sets the class. Throws TclError with Tcl's message, for
  // example "couldn't connect to display ":99"", when Tk cannot start.
  explicit Interp(const InterpOptions& options = {});
  // Ends posting (as after run), destroys "." if it is still there and deletes the interpreter.
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  [[nodiscard]] Tcl_Interp* raw() const { return interp_; }

  // Invokes a command with each argument as its own word (Tcl_EvalObjv, global level): no
  // argument is ever parsed as script. Returns the result; throws TclError on a Tcl error.
  template <class... A>
  Obj call(const A&... words) {
    const Obj objs[] = {make_obj(words)...};
    return call_objv(objs);
  }
  Obj call_objv(std::span<const Obj> words);
  // Evaluates a literal script at global level. For constant code only: never build `script`
  // from data (use call or make_list instead).
  Obj eval(const char* script);

  // Creates the command `name` (letters, digits, '_' and "::" only; an existing command of that
  // name is replaced). `fn` runs on the UI thread; exceptions become Tcl errors.
  [[nodiscard]] Command create_command(std::string name, CommandFn fn);
  // Like create_command with a fresh unique name.
  [[nodiscard]] Command create_command(CommandFn fn);

  // `bind tag sequence` to `command` followed by Tk's %-fields (each like "%D" or "%w"). The
  // binding script holds only the command name and the fields, so event data arrives as separate
  // arguments. Throws std::invalid_argument for a field that is not a single %-substitution.
  void bind(std::string_view tag, std::string_view sequence, const Command& command,
            std::initializer_list<std::string_view> fields = {});

  // Runs `fn` once after `delay` on the event loop.
  [[nodiscard]] Timer after(std::chrono::milliseconds delay, std::function<void()> fn);

  // Runs the event loop until quit() is called or the main window is destroyed, then ends
  // posting for good: queued posts are dropped and waiting threads get UiGone.
  void run();
  // Makes run() return after the current event.
  void quit() { quit_ = true; }
  // Processes every pending event, idle tasks included, without waiting (Tcl's `update`).
  void update();
  // Processes events until `done()` is true or `timeout` has passed; returns done().
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // A thread-safe handle for posting to this interpreter's UI thread.
  [[nodiscard]] Poster poster() const { return Poster(ui_); }
  [[nodiscard]] bool on_ui_thread() const;
  // True while the main window "." exists.
  [[nodiscard]] bool has_main_window() const;
  [[nodiscard]] bool has_tkdnd() const { return has_tkdnd_; }
  // Why an optional tkdnd was not loaded (Tcl's message); empty when it was or was not asked for.
  [[nodiscard]] const std::string& tkdnd_error() const { return tkdnd_error_; }

  // Replaces the report of background errors. The default writes "Error in Tk callback: "
  // message and Tcl's error trace to standard error; the loop goes on either way.
  void set_background_error_handler(BackgroundErrorFn handler);
  // Reports a failure with no caller through the background error handler (at idle time).
  void report_background_error(std::string_view message);

 private:
  void end_posting();

  Tcl_Interp* interp_ = nullptr;
  std::shared_ptr<detail::UiState> ui_;
  BackgroundErrorFn background_error_;
  Command background_error_command_;
  bool quit_ = false;
  bool has_tkdnd_ = false;
  std::string tkdnd_error_;
};

// Finalizes Tcl at the very end of the process, after every Interp is gone and no thread can
// post any more (Posters then only report that the loop has ended).
void finalize();

}  // namespace tk
