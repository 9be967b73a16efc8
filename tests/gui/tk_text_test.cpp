// Text through the toolkit layer: UTF-8 (including characters outside the BMP) comes back byte
// for byte, and outside data passed as values is never run as script.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/gui/harness.h"
#include "tests/support/temp_dir.h"

namespace {

using gui_test::TkTest;

class TkText : public TkTest {};

// The texts mix UTF-8 lengths: é takes two bytes, ✨ three and 📁 four, so a fault in converting one
// length shows up here.
const std::vector<std::string> kLabels = {
    "📁 Browse Image",     "💾 Save Single",
    "💾 Export All Sizes", "✨ Make Icon",
    "↻ Rotate",           "⇄ Flip H",
    "⇅ Flip V",           "⟳ Reset",
    "café ° ✅ ❌",         "",
};

TEST_F(TkText, ButtonAndLabelTextsReadBackByteForByte) {
  interp().call("ttk::button", ".b");
  interp().call("ttk::label", ".l");
  for (const std::string& text : kLabels) {
    SCOPED_TRACE(text);
    // Both widgets are reused for the whole list, so each configure must fully replace the text of
    // the round before.
    interp().call(".b", "configure", "-text", text);
    interp().call(".l", "configure", "-text", text);
    EXPECT_EQ(interp().call(".b", "cget", "-text").str(), text);
    EXPECT_EQ(interp().call(".l", "cget", "-text").str(), text);
  }
}

// Tcl string commands rebuild non-BMP characters in Tcl's internal 6-byte form; reading back must
// still give standard 4-byte UTF-8.
TEST_F(TkText, StringsRebuiltByTclComeBackAsUtf8) {
  for (const std::string& text : kLabels) {
    SCOPED_TRACE(text);
    EXPECT_EQ(interp().call("string", "range", text, 0, "end").str(), text);
    EXPECT_EQ(interp().call("string", "cat", text, "!").str(), text + "!");
  }
  // The folder sign takes indices 0 and 1 here, so the range holds it whole and stops before x at
  // index 2. A Tcl that counts it as one character would return x as well.
  EXPECT_EQ(interp().call("string", "range", "📁x", 0, 1).str(), "📁");  // two UTF-16 units
}

// Feeds awkward file names through each route from C++ into Tcl. Besides comparing the text, a
// test looks for a marker file that only an executed `touch` would create.
class TkOutsideData : public TkTest {
 protected:
  // Names that would run `exec touch` if any of them were parsed as script.
  std::vector<std::string> hostile_names() const {
    // Must be the same path that pwned() looks for, or a script that did run would go unnoticed.
    const std::string pwned = dir_.path().string() + "/pwned";
    // The entries upset parsing in different ways: brackets and dollar signs, unbalanced braces,
    // quotes, a leading pipe, backslashes with semicolons, a leading tilde, and percent codes that
    // event bindings substitute.
    return {
        dir_.path().string() + "/a [exec touch " + pwned + "] {b} $c %d.png",
        dir_.path().string() + "/x} [exec touch " + pwned + "] {y.png",
        dir_.path().string() + "/q\" [exec touch " + pwned + "] \"r.png",
        "|touch " + pwned,
        dir_.path().string() + "/back\\slash\\ {odd}; set x 1; %W %% .png",
        "~photo.png",
        "📁 " + dir_.path().string() + "/café.png",
    };
  }
  bool pwned() const { return std::filesystem::exists(dir_.path().string() + "/pwned"); }

  // GoogleTest builds a new fixture for each test, so no marker is left over from another one.
  // Within a test the path stays the same, so repeated hostile_names() calls give equal lists.
  glimmora::fixtures::TempDir dir_;
};

TEST_F(TkOutsideData, CallArgumentsArriveUnchanged) {
  interp().call("ttk::label", ".l");
  for (const std::string& name : hostile_names()) {
    SCOPED_TRACE(name);
    interp().call(".l", "configure", "-text", name);
    EXPECT_EQ(interp().call(".l", "cget", "-text").str(), name);
    // Tcl's `set` returns the value it stored, so this one call checks both the way in and the way
    // back.
    EXPECT_EQ(interp().call("set", "::probe", name).str(), name);
  }
  EXPECT_FALSE(pwned());
}

TEST_F(TkOutsideData, CommandScriptsCarryDataAsWords) {
  std::vector<std::string> received;
  // The callback holds a reference to `received`, which is declared first and therefore outlives
  // the command.
  tk::Command receive = interp().create_command([&](tk::CommandArgs args) {
    EXPECT_EQ(args.size(), 2u);
    EXPECT_EQ(tk::to_string(args[0]), "fixed");
    received.push_back(tk::to_string(args[1]));
    return tk::Obj();
  });
  interp().call("ttk::button", ".b");
  for (const std::string& name : hostile_names()) {
    // Tk evaluates the -command text as a script, so script() has to quote the name such that
    // parsing gives back exactly one word.
    interp().call(".b", "configure", "-command", receive.script("fixed", name));
    interp().call(".b", "invoke");
  }
  EXPECT_EQ(received, hostile_names());

  // Without this the second comparison would also see the names from the button round.
  received.clear();
  for (const std::string& name : hostile_names()) {
    // Idle scripts only queue up here; update() below runs them in the order they were added,
    // which the list comparison relies on.
    interp().call("after", "idle", receive.script("fixed", name));
  }
  interp().update();
  EXPECT_EQ(received, hostile_names());
  EXPECT_FALSE(pwned());
}

TEST_F(TkOutsideData, VariablesHoldDataUnchanged) {
  tk::StringVar var(interp());
  interp().call("ttk::entry", ".e", "-textvariable", var.name());
  for (const std::string& name : hostile_names()) {
    SCOPED_TRACE(name);
    var.set(name);
    EXPECT_EQ(var.get(), name);
    EXPECT_EQ(interp().call(".e", "get").str(), name);
  }
  EXPECT_FALSE(pwned());
}

TEST_F(TkOutsideData, BoundEventDataArrivesAsOneArgument) {
  std::vector<std::string> received;
  tk::Command on_event = interp().create_command([&](tk::CommandArgs args) {
    EXPECT_EQ(args.size(), 2u);
    received.push_back(tk::to_string(args[0]));
    EXPECT_EQ(tk::to_string(args[1]), ".f");
    return tk::Obj();
  });
  interp().call("ttk::frame", ".f");
  // The callback's arguments follow this list: %d is the event's -data and %W the widget path.
  // Some names contain %d or %W themselves, and those must not be substituted again.
  interp().bind(".f", "<<Probe>>", on_event, {"%d", "%W"});
  for (const std::string& name : hostile_names()) {
    interp().call("event", "generate", ".f", "<<Probe>>", "-data", name);
  }
  interp().update();
  EXPECT_EQ(received, hostile_names());
  EXPECT_FALSE(pwned());
}

}  // namespace
