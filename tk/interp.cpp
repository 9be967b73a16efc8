/*
 * Wraps a Tcl interpreter with Tk: it starts and ends one, evaluates commands, exposes C++
 * callables as Tcl commands and timers, and runs the event loop. Errors change form at the border:
 * a Tcl error leaves call_objv and eval as TclError, while an exception thrown in a callback
 * becomes a Tcl error or a background error, as it must not unwind through Tcl's C frames. Command
 * and Timer each own a heap State whose address Tcl holds, so their destructors unregister it
 * before the memory goes. The shared ui_ state tells timers whether the interpreter is still
 * there.
 */
#include "tk/interp.h"

#include <tk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "tk/ui_state.h"

namespace tk {

namespace {

// Tcl's process-wide start: the executable's own path (for `info nameofexecutable`) and UTF-8 as
// the system encoding whatever the locale says, so file names with any characters work.
void initialize_tcl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    char exe[PATH_MAX] = {};
    // readlink writes no terminating null. The buffer starts zeroed and its last byte is held
    // back, so the path is terminated even when it is cut short.
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    Tcl_FindExecutable(length > 0 ? exe : nullptr);
    Tcl_SetSystemEncoding(nullptr, "utf-8");
  });
}

std::string next_name(const char* prefix) {
  // One atomic counter serves all prefixes, interpreters and threads, so no number is handed out
  // twice in a process. The first call with "::tklayer_cmd" gives "::tklayer_cmd1".
  static std::atomic<unsigned long> counter{0};
  return prefix + std::to_string(++counter);
}

// Command names end up in bind scripts and -command lists: keep them to words that Tcl never
// substitutes, that is letters, digits, '_' and namespace separators.
bool is_plain_command_name(std::string_view name) {
  if (name.starts_with("::")) {
    name.remove_prefix(2);
  }
  if (name.empty()) {
    return false;
  }
  // Checks the parts between separators one by one. "a::b" gives "a", then start moves to 3 and
  // gives "b", which is the last part. "a::" fails because its second part is empty, and "a:b"
  // because a single colon is not a permitted character.
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = name.find("::", start);
    const std::string_view part =
        name.substr(start, sep == std::string_view::npos ? sep : sep - start);
    if (part.empty()) {
      return false;
    }
    for (const char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
        return false;
      }
    }
    if (sep == std::string_view::npos) {
      return true;
    }
    start = sep + 2;
  }
}

// Accepts a percent sign with one letter or '#', such as %x or %#. Fields go into bind scripts
// unquoted, so anything longer could add words or commands to the script.
bool is_percent_field(std::string_view field) {
  return field.size() == 2 && field[0] == '%' &&
         (std::isalpha(static_cast<unsigned char>(field[1])) || field[1] == '#');
}

void default_background_error(const std::string& message, const std::string& info) {
  std::fprintf(stderr, "Error in Tk callback: %s\n%s\n", message.c_str(), info.c_str());
  std::fflush(stderr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Command

struct Command::State {
  Tcl_Interp* interp = nullptr;
  Tcl_Command token = nullptr;  // null once Tcl has deleted the command
  std::string name;
  // Shared so that invoke can keep the callable alive on its own after this State is gone.
  std::shared_ptr<CommandFn> fn;

  /*
   * invoke --
   *   The Tcl side of a C++ command: calls `fn` with the arguments after the command name.
   * Results:
   *   TCL_OK with fn's result, or TCL_ERROR with the message of the exception that fn threw.
   * Side effects:
   *   Whatever fn does. No C++ exception leaves this function.
   */
  static int invoke(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    // Hold the callable: fn may delete its own command (and so this State) while it runs.
    const std::shared_ptr<CommandFn> fn = static_cast<State*>(data)->fn;
    try {
      // The command name in objv[0] is skipped, so fn sees its real arguments only. An empty
      // std::function throws here as well and ends up as a Tcl error.
      const Obj result = (*fn)(CommandArgs(objv + 1, static_cast<std::size_t>(objc - 1)));
      if (result) {
        Tcl_SetObjResult(interp, result.get());
      } else {
        Tcl_ResetResult(interp);
      }
      return TCL_OK;
    } catch (...) {
      const std::string message = detail::current_exception_message(std::current_exception());
      Tcl_SetObjResult(interp, make_obj(message).get());
      // The error code lets Tcl scripts tell an exception from C++ apart from other errors.
      Tcl_SetErrorCode(interp, "CXX", nullptr);
      return TCL_ERROR;
    }
  }

  // Tcl calls this however the command goes: through the destructor, a rename to the empty string,
  // or the end of the interpreter. Clearing the token keeps ~Command from deleting it again.
  static void deleted(ClientData data) { static_cast<State*>(data)->token = nullptr; }
};

Command::Command(std::unique_ptr<State> state) : state_(std::move(state)) {}
Command::Command() = default;
Command::Command(Command&&) noexcept = default;

Command& Command::operator=(Command&& other) noexcept {
  if (this != &other) {
    // The old command moves into a local and is deleted at the end of this block, once the new
    // state is in place. Assigning state_ alone would free a State that Tcl still points to.
    Command old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

Command::~Command() {
  if (state_ && state_->token != nullptr) {
    // Deleting the command calls deleted, which writes to the State; state_ is freed only after
    // this body, so the State is still valid then.
    Tcl_DeleteCommandFromToken(state_->interp, state_->token);
  }
}

const std::string& Command::name() const {
  static const std::string none;
  return state_ ? state_->name : none;
}

// ---------------------------------------------------------------------------------------------
// Timer

struct Timer::State {
  Tcl_TimerToken token = nullptr;  // null once fired or cancelled
  // Weak, so that a pending timer does not prolong the life of the interpreter's shared state.
  std::weak_ptr<detail::UiState> ui;
  std::function<void()> fn;

  static void fire(ClientData data) {
    auto* state = static_cast<State*>(data);
    // Tcl timers fire once, so the token is spent. Clearing it first makes active() false inside
    // the callback and keeps a cancel from there away from the old token.
    state->token = nullptr;
    const std::shared_ptr<detail::UiState> ui = state->ui.lock();
    // Move the callable out: it may destroy or re-arm the Timer that owns this State.
    std::function<void()> fn = std::move(state->fn);
    // Tcl keeps timers per thread, not per interpreter, so this can still fire from another
    // interpreter's event loop.
    if (!ui || ui->interp == nullptr) {
      return;  // the interpreter's loop has ended
    }
    Tcl_Interp* interp = ui->interp;
    try {
      fn();
    } catch (...) {
      detail::report_background_error(interp,
                                      detail::current_exception_message(std::current_exception()));
    }
  }
};

Timer::Timer(std::unique_ptr<State> state) : state_(std::move(state)) {}
Timer::Timer() = default;
Timer::Timer(Timer&&) noexcept = default;

Timer& Timer::operator=(Timer&& other) noexcept {
  if (this != &other) {
    // The pending handler must go before its State is replaced, or Tcl would later fire with a
    // freed pointer.
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

Timer::~Timer() {
  cancel();
}

void Timer::cancel() {
  if (state_ && state_->token != nullptr) {
    Tcl_DeleteTimerHandler(state_->token);
    state_->token = nullptr;
  }
  // Also drops the callable and what it captured. Further calls find no state and do nothing.
  state_.reset();
}

bool Timer::active() const {
  return state_ && state_->token != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Interp

Interp::Interp(const InterpOptions& options) {
  initialize_tcl_once();
  interp_ = Tcl_CreateInterp();
  // Keeps the interpreter's memory valid after Tcl_DeleteInterp until the matching Tcl_Release;
  // every way out below makes both calls.
  Tcl_Preserve(interp_);
  // Tk takes the application name from argv0 and parses options out of argv: give it the name
  // only, never the real command line.
  Tcl_SetVar2Ex(interp_, "argv0", nullptr, make_obj(options.app_name).get(), TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(interp_, "argv", nullptr, Tcl_NewObj(), TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(interp_, "argc", nullptr, Tcl_NewIntObj(0), TCL_GLOBAL_ONLY);
  if (Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
    // Copied before the interpreter that holds the result is deleted. The clean-up is done by hand
    // because a constructor that throws never runs the destructor.
    const std::string message = to_string(Tcl_GetObjResult(interp_));
    Tcl_DeleteInterp(interp_);
    Tcl_Release(interp_);
    throw TclError(message);
  }
  if (!options.class_name.empty()) {
    Tk_SetClass(Tk_MainWindow(interp_), options.class_name.c_str());
  }
  ui_ = std::make_shared<detail::UiState>(Tcl_GetCurrentThread(), interp_);
  try {
    background_error_ = default_background_error;
    // The handler captures this, so the Interp must stay at its address while the command exists.
    // Tcl calls it with the message and a dictionary of return options, from which the stack trace
    // is taken; without that key, info stays empty.
    background_error_command_ = create_command([this](CommandArgs args) {
      const std::string message = args.empty() ? std::string() : to_string(args[0]);
      std::string info;
      if (args.size() > 1) {
        Tcl_Obj* value = nullptr;
        const Obj key = make_obj("-errorinfo");
        if (Tcl_DictObjGet(nullptr, args[1], key.get(), &value) == TCL_OK && value != nullptr) {
          info = to_string(value);
        }
      }
      background_error_(message, info);
      return Obj();
    });
    call("interp", "bgerror", "", background_error_command_.name());
    if (options.load_tkdnd) {
      eval("lappend ::auto_path /usr/lib/tkdnd2.6");
      try {
        call("package", "require", "tkdnd");
        has_tkdnd_ = true;
      } catch (const TclError& e) {
        // A missing optional package is only recorded in tkdnd_error_, and construction goes on
        // with has_tkdnd_ not set here.
        if (!options.tkdnd_optional) {
          throw;
        }
        tkdnd_error_ = e.what();
      }
    }
  } catch (...) {
    end_posting();
    // Deleted while the interpreter still exists. Left to the member's own destructor, it would go
    // only after the release below.
    background_error_command_ = Command();
    Tcl_DeleteInterp(interp_);
    Tcl_Release(interp_);
    throw;
  }
}

Interp::~Interp() {
  end_posting();
  background_error_command_ = Command();
  // The window may be gone already, for instance when its closing ended run. Destroying it here
  // lets its Destroy bindings run in a working interpreter, and errors are caught because a
  // destructor must not throw.
  if (has_main_window()) {
    try {
      call("destroy", ".");
    } catch (const std::exception& e) {
      default_background_error(e.what(), "while destroying the main window");
    }
  }
  Tcl_DeleteInterp(interp_);
  Tcl_Release(interp_);
}

Obj Interp::call_objv(std::span<const Obj> words) {
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const Obj& word : words) {
    // A null Obj is passed as an empty Tcl value. The words reach the command as they are, with no
    // parsing or substitution, unlike the script given to eval.
    objv.push_back(word ? word.get() : Tcl_NewObj());
  }
  // Tcl_EvalObjv may keep the words it was given; hold a reference to each for the call.
  for (Tcl_Obj* obj : objv) {
    Tcl_IncrRefCount(obj);
  }
  const int code =
      Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
  for (Tcl_Obj* obj : objv) {
    Tcl_DecrRefCount(obj);
  }
  if (code == TCL_ERROR) {
    throw TclError(to_string(Tcl_GetObjResult(interp_)));
  }
  return Obj(Tcl_GetObjResult(interp_));
}

Obj Interp::eval(const char* script) {
  if (Tcl_EvalEx(interp_, script, -1, TCL_EVAL_GLOBAL) == TCL_ERROR) {
    throw TclError(to_string(Tcl_GetObjResult(interp_)));
  }
  return Obj(Tcl_GetObjResult(interp_));
}

Command Interp::create_command(std::string name, CommandFn fn) {
  if (!is_plain_command_name(name)) {
    throw std::invalid_argument("not a plain command name: " + name);
  }
  auto state = std::make_unique<Command::State>();
  state->interp = interp_;
  state->fn = std::make_shared<CommandFn>(std::move(fn));
  // Tcl replaces an existing command of this name. If that one was made here, its deleted callback
  // runs and the older Command no longer has anything to delete.
  state->token = Tcl_CreateObjCommand(interp_, name.c_str(), Command::State::invoke, state.get(),
                                      Command::State::deleted);
  // The full name works from any namespace: "foo" is stored as "::foo".
  Obj full_name(Tcl_NewObj());
  Tcl_GetCommandFullName(interp_, state->token, full_name.get());
  state->name = full_name.str();
  return Command(std::move(state));
}

Command Interp::create_command(CommandFn fn) {
  return create_command(next_name("::tklayer_cmd"), std::move(fn));
}

void Interp::bind(std::string_view tag, std::string_view sequence, const Command& command,
                  std::initializer_list<std::string_view> fields) {
  // The command ::tklayer_cmd1 with fields %x and %y gives "::tklayer_cmd1 %x %y"; Tk fills in the
  // values at each event and they arrive as two arguments. The script holds just the name, so the
  // Command must live as long as the binding. An earlier binding for the same tag and sequence is
  // replaced.
  std::string script = command.name();
  for (const std::string_view field : fields) {
    if (!is_percent_field(field)) {
      throw std::invalid_argument("not a %-field: " + std::string(field));
    }
    script += ' ';
    script += field;
  }
  call("bind", tag, sequence, script);
}

Timer Interp::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto state = std::make_unique<Timer::State>();
  state->ui = ui_;
  state->fn = std::move(fn);
  // A negative delay counts as zero. The caller has to keep the returned Timer, since destroying
  // it cancels the call.
  const auto ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, delay.count()));
  state->token = Tcl_CreateTimerHandler(ms, Timer::State::fire, state.get());
  return Timer(std::move(state));
}

void Interp::run() {
  // Reset so that the loop can be run again; a quit requested before this point has no effect.
  quit_ = false;
  while (!quit_ && has_main_window()) {
    Tcl_DoOneEvent(TCL_ALL_EVENTS);
  }
  end_posting();
}

void Interp::update() {
  // Runs until nothing is ready, without waiting, and does not look at quit_.
  while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0) {
  }
}

bool Interp::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  // The condition is tested before any event is handled, so one that already holds succeeds even
  // with a zero timeout. It gets a last test at the deadline.
  while (!done()) {
    const auto now = Clock::now();
    if (now >= deadline) {
      return done();
    }
    if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) {
      // Nothing ready: sleep in the notifier until an event arrives or a short tick passes.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      // With 250 ms left the wait is 10 ms, so done() is tested again soon even if no event comes.
      // Less than a millisecond left rounds to 0 and is raised to 1.
      const int tick = static_cast<int>(std::clamp<long long>(left.count(), 1, 10));
      Tcl_TimerToken wake = Tcl_CreateTimerHandler(
          tick, [](ClientData) {}, nullptr);
      Tcl_DoOneEvent(TCL_ALL_EVENTS);
      // Removes the tick when another event ended the wait first; on a timer that has fired this
      // does nothing.
      Tcl_DeleteTimerHandler(wake);
    }
  }
  return true;
}

bool Interp::on_ui_thread() const {
  return Tcl_GetCurrentThread() == ui_->thread;
}

bool Interp::has_main_window() const {
  // Tk_MainWindow leaves an error message in the result when there is no main window.
  Tcl_InterpState saved = Tcl_SaveInterpState(interp_, TCL_OK);
  const bool exists = Tk_MainWindow(interp_) != nullptr;
  Tcl_RestoreInterpState(interp_, saved);
  return exists;
}

void Interp::set_background_error_handler(BackgroundErrorFn handler) {
  // An empty handler brings back the default, so the callback above always has something to call.
  background_error_ = handler ? std::move(handler) : BackgroundErrorFn(default_background_error);
}

void Interp::report_background_error(std::string_view message) {
  detail::report_background_error(interp_, message);
}

void Interp::end_posting() {
  if (ui_) {
    detail::end_posting(*ui_);
  }
}

// Meant for the very end: the destructors of Interp, Command and Timer call Tcl, so those objects
// must be gone first.
void finalize() {
  Tcl_Finalize();
}

}  // namespace tk
