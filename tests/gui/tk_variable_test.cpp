// Typed variables and their write traces.
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/gui/harness.h"

namespace {

using gui_test::TkTest;

class TkVariable : public TkTest {};

TEST_F(TkVariable, TypedValuesRoundTrip) {
  tk::StringVar text(interp(), "text_probe", "Unchanged");
  tk::DoubleVar crop(interp(), "", 12.5);
  tk::IntVar count(interp(), "", -3);
  tk::BoolVar accepted(interp());
  EXPECT_EQ(text.name(), "text_probe");
  EXPECT_EQ(text.get(), "Unchanged");
  EXPECT_EQ(crop.get(), 12.5);
  EXPECT_EQ(count.get(), -3);
  EXPECT_FALSE(accepted.get());
  // Two variables under one Tcl name would overwrite each other's values.
  EXPECT_NE(crop.name(), count.name());

  text.set("UI Icon ✨");
  crop.set(42.5);
  count.set(200);
  accepted.set(true);
  // Reading with the :: prefix shows that the variable lives in the global namespace, where
  // widgets and scripts look for it.
  EXPECT_EQ(interp().call("set", "::text_probe").str(), "UI Icon ✨");
  EXPECT_EQ(interp().call("set", crop.name()).str(), "42.5");
  EXPECT_EQ(count.get(), 200);
  EXPECT_TRUE(accepted.get());

  // Scripts may use any of Tcl's spellings for a boolean, so get() must not depend on the form
  // that set() writes.
  for (const char* truthy : {"yes", "true", "on", "1"}) {
    interp().call("set", accepted.name(), truthy);
    EXPECT_TRUE(accepted.get()) << truthy;
  }
  interp().call("set", accepted.name(), "off");
  EXPECT_FALSE(accepted.get());
}

TEST_F(TkVariable, NonNumbersThrowTclError) {
  tk::DoubleVar number(interp());
  tk::IntVar whole(interp());
  tk::BoolVar flag(interp());
  interp().call("set", number.name(), "abc");
  // 4.5 is a number but not a whole one: the read must throw, not cut it to 4.
  interp().call("set", whole.name(), "4.5");
  interp().call("set", flag.name(), "maybe");
  EXPECT_THROW((void)number.get(), tk::TclError);
  EXPECT_THROW((void)whole.get(), tk::TclError);
  EXPECT_THROW((void)flag.get(), tk::TclError);
  // With the variable gone there is nothing to read, so even the unconverted get_obj() has to
  // throw.
  interp().call("unset", number.name());
  EXPECT_THROW((void)number.get_obj(), tk::TclError);
}

TEST_F(TkVariable, WritesFromEverySourceCallBack) {
  tk::DoubleVar crop(interp(), "", 0.0);
  std::vector<double> seen;
  // Reading the variable inside its own callback shows that the new value is already stored when
  // the callback runs.
  crop.on_write([&] { seen.push_back(crop.get()); });

  crop.set(10.0);                         // from C++
  interp().call("set", crop.name(), 20);  // from a script
  // The scale starts on a variable that already holds 20. The exact list below would show an extra
  // entry if creating the widget wrote to it.
  interp().call("ttk::scale", ".s", "-from", 0, "-to", 50, "-variable", crop.name());
  interp().call(".s", "set", 30);  // from a widget
  EXPECT_EQ(seen, (std::vector<double>{10.0, 20.0, 30.0}));

  // After a script unsets it, the name is still watched.
  interp().call("unset", crop.name());
  // Tcl drops a variable's traces when it is unset, so this write is seen only if the trace was
  // put back.
  crop.set(5.0);
  EXPECT_EQ(seen.back(), 5.0);

  // An empty function ends the callbacks. The count stays at four, for 10, 20, 30 and 5; the 7 is
  // not recorded.
  crop.on_write({});
  crop.set(7.0);
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(TkVariable, CallbackFailureIsReportedAndTheValueStays) {
  tk::StringVar mode(interp(), "", "Unchanged");
  mode.on_write([] { throw std::runtime_error("trace failed"); });
  EXPECT_NO_THROW(mode.set("Desktop Icon"));
  EXPECT_EQ(mode.get(), "Desktop Icon");
  // The exception does not reach the caller of set(). It arrives as a background error, which
  // needs the event loop to run.
  EXPECT_TRUE(pump_until([&] { return !background_errors().empty(); }));
  EXPECT_EQ(background_errors(), std::vector<std::string>{"trace failed"});
}

TEST_F(TkVariable, DestroyedVariableNoLongerCallsBackButKeepsItsValue) {
  int calls = 0;
  std::string name;
  {
    tk::StringVar var(interp(), "", "kept");
    // Registered after the initial value is stored, so only later writes could raise the count.
    var.on_write([&] { ++calls; });
    // The name is copied out because the wrapper ends with this block, while the Tcl variable
    // lives on under that name.
    name = var.name();
  }
  interp().call("set", name, "changed");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(interp().call("set", name).str(), "changed");
}

}  // namespace
