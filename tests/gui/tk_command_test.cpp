// C++ commands, bindings and timers.
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/gui/harness.h"

namespace {

using gui_test::TkTest;
using namespace std::chrono_literals;

// Checks how C++ callables become Tcl commands, how they are bound to events and how timers run,
// on the interpreter that the fixture supplies. A handler is registered from C++ and then reached
// through a direct call, an evaluated script or the event loop. A failure with a caller comes back
// as tk::TclError or through Tcl's `catch`; one raised from the event loop has no caller and is
// read from background_errors(). Handles own what they register, so the tests drop, replace or
// cancel them and then look at Tcl or at counters for the effect.
class TkCommand : public TkTest {};

TEST_F(TkCommand, ReceivesArgumentsAndReturnsItsResult) {
  tk::Command join = interp().create_command("join_words", [](tk::CommandArgs args) {
    std::string joined;
    for (Tcl_Obj* arg : args) {
      joined += tk::to_string(arg) + "|";
    }
    return tk::make_obj(joined);
  });
  EXPECT_EQ(join.name(), "::join_words");
  // Each C++ argument arrives as one word, so the space in "a b" does not split it, and the 7 is
  // read back as text.
  EXPECT_EQ(interp().call("join_words", "a b", 7, "💾").str(), "a b|7|💾|");
  EXPECT_EQ(interp().call("join_words").str(), "");
  EXPECT_EQ(interp().eval("join_words x y").str(), "x|y|");
}

TEST_F(TkCommand, ExceptionsBecomeTclErrorsWithTheirMessage) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"runtime_error", [] { throw std::runtime_error("boom ✨"); }, "boom ✨"},
      {"tcl_error", [] { throw tk::TclError("inner failure"); }, "inner failure"},
      {"not_std", [] { throw 42; }, "unknown C++ exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No name is given here, so the command gets a generated one that has to be read from the
    // handle.
    tk::Command failing = interp().create_command([&](tk::CommandArgs) -> tk::Obj {
      c.fail();
      return {};
    });
    try {
      interp().call(failing.name());
      ADD_FAILURE() << "no TclError";
    } catch (const tk::TclError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // Seen from Tcl, it is an ordinary error that `catch` handles.
    EXPECT_EQ(interp().call("catch", failing.name(), "::msg").str(), "1");
    EXPECT_EQ(interp().call("set", "::msg").str(), c.message);
  }
}

TEST_F(TkCommand, FailureInAnEventHandlerIsReportedAndTheLoopGoesOn) {
  int calls = 0;
  tk::Command failing = interp().create_command([&](tk::CommandArgs) -> tk::Obj {
    ++calls;
    throw std::runtime_error("handler failed");
  });
  // Tcl runs these scripts later from its loop, where no C++ frame is waiting to catch the
  // exception.
  interp().call("after", 0, failing.script());
  interp().call("after", 0, failing.script());
  bool later_ran = false;
  tk::Timer later = interp().after(20ms, [&] { later_ran = true; });
  // Both conditions matter: the timer shows the loop survived, and the count waits until both
  // reports have arrived.
  EXPECT_TRUE(pump_until([&] { return later_ran && background_errors().size() == 2; }));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(background_errors(), (std::vector<std::string>{"handler failed", "handler failed"}));
}

TEST_F(TkCommand, DestroyingTheHandleDeletesTheCommand) {
  std::string name;
  {
    tk::Command command = interp().create_command([](tk::CommandArgs) { return tk::Obj(); });
    name = command.name();
    EXPECT_EQ(interp().call("info", "commands", name).str(), name);
  }
  EXPECT_EQ(interp().call("info", "commands", name).str(), "");

  // A script may delete the command first; the handle then has nothing left to do.
  tk::Command command = interp().create_command([](tk::CommandArgs) { return tk::Obj(); });
  interp().call("rename", command.name(), "");
  command = tk::Command();
  EXPECT_EQ(interp().call("info", "commands", name).str(), "");
}

TEST_F(TkCommand, HandlerMayDeleteItsOwnCommand) {
  std::unique_ptr<tk::Command> command;
  command = std::make_unique<tk::Command>(interp().create_command([&](tk::CommandArgs) {
    // This destroys the handle while its own callable is still running, and the return below must
    // still deliver its result.
    command.reset();
    return tk::make_obj("still here");
  }));
  const std::string name = command->name();
  EXPECT_EQ(interp().call(name).str(), "still here");
  EXPECT_EQ(interp().call("info", "commands", name).str(), "");
}

TEST_F(TkCommand, RefusesNamesAndFieldsThatWouldBeParsed) {
  for (const char* name : {"", "a b", "x;y", "%D", "a::", "::", "cmd[1]", "$x", "a{b}"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW((void)interp().create_command(name, [](tk::CommandArgs) { return tk::Obj(); }),
                 std::invalid_argument);
  }
  // Colons are accepted when a real name follows them, unlike "a::" and "::" above.
  tk::Command command = interp().create_command("::ns_probe::cmd_1",
                                                [](tk::CommandArgs) { return tk::make_obj("ok"); });
  EXPECT_EQ(interp().call("::ns_probe::cmd_1").str(), "ok");
  interp().call("ttk::frame", ".f");
  // None of these is exactly a percent sign followed by one letter: "%DD" has a letter too many,
  // "% " has a space instead.
  for (const char* field : {"%", "%DD", "D", "[exec ls]", "%D;", "% "}) {
    SCOPED_TRACE(field);
    EXPECT_THROW(interp().bind(".f", "<<Probe>>", command, {field}), std::invalid_argument);
  }
}

class TkTimer : public TkTest {};

TEST_F(TkTimer, FiresOnceAndCanBeCancelledOrRearmed) {
  int fired = 0;
  int cancelled_fired = 0;
  tk::Timer once = interp().after(5ms, [&] { ++fired; });
  tk::Timer cancelled = interp().after(5ms, [&] { ++cancelled_fired; });
  EXPECT_TRUE(once.active());
  cancelled.cancel();
  EXPECT_FALSE(cancelled.active());

  int ticks = 0;
  tk::Timer repeating;
  std::function<void()> tick = [&] {
    // Ticks 1 and 2 arm another timer and tick 3 does not, so the chain stops at 3.
    if (++ticks < 3) {
      repeating = interp().after(1ms, tick);  // replaces the Timer whose callback is running
    }
  };
  repeating = interp().after(1ms, tick);

  {
    // The handle dies before the loop has run, so its callback must never add to the counter.
    tk::Timer dropped = interp().after(1ms, [&] { ++cancelled_fired; });
  }
  EXPECT_TRUE(pump_until([&] { return fired == 1 && ticks == 3; }));
  bool settled = false;
  // Waiting 30 ms more, well past the 1 ms and 5 ms delays, gives a second or a cancelled firing
  // time to show up in the counts.
  tk::Timer wait = interp().after(30ms, [&] { settled = true; });
  EXPECT_TRUE(pump_until([&] { return settled; }));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(cancelled_fired, 0);
  EXPECT_FALSE(once.active());
}

TEST_F(TkTimer, FailureIsReportedInTheBackground) {
  tk::Timer failing = interp().after(1ms, [] { throw std::runtime_error("timer failed"); });
  EXPECT_TRUE(pump_until([&] { return !background_errors().empty(); }));
  EXPECT_EQ(background_errors(), std::vector<std::string>{"timer failed"});
}

}  // namespace
