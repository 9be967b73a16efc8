// setup's window in process under a real X server: its look, the lock on the target folder, the
// folder dialog, "Deny & Exit" and the outcome boxes of the installation.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "setup/installer_window.h"
#include "tests/gui/harness.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace glimmora::setup {
namespace {

using namespace std::chrono_literals;
using GI = GlimmoraInstaller;
using fixtures::read_text;

// Gives each test its own scratch tree with a home folder and a two-file program bundle, and an
// installer built on the fixture's interpreter. Tests act on the widgets through Tcl calls and
// read the outcome from the widgets, the recorded dialogs and the folders.
class SetupWindow : public gui_test::TkTest {
 protected:
  void SetUp() override {
    gui_test::TkTest::SetUp();
    root_ = fs::path(scratch_.path());
    home_ = root_ / "home";
    program_dir_ = root_ / "dist";
    // The home folder starts empty, so a test can tell from a missing Glimmora or .local folder
    // that nothing was installed.
    fs::create_directories(home_);
    fs::create_directories(program_dir_ / "app_bundle");
    // The stream is a temporary, so the file is written and closed by the end of the statement,
    // before the installer exists. The success test looks for this same text in the installed
    // copy.
    std::ofstream(program_dir_ / "app_bundle/Glimmora") << "#!/bin/sh\n";
    std::ofstream(program_dir_ / "app_bundle/Glimmora_Icon.png") << "icon";

    InstallerSettings settings;
    settings.home = home_;
    settings.program_dir = program_dir_;
    // Tool commands are recorded here and not run, so an install leaves the real desktop alone and
    // the test can count the calls.
    settings.run_tool = [this](const std::vector<std::string>& argv) {
      tool_calls_.push_back(argv);
    };
    // The settings are moved from here, so they must be complete before this line.
    installer_ = std::make_unique<GlimmoraInstaller>(interp(), std::move(settings));
    // Window sizes and positions are read right at the start of some tests, so the pending layout
    // work has to be done first.
    update();
  }
  // The installer was built on the fixture's interpreter, so it goes before the base class tears
  // down.
  void TearDown() override {
    installer_.reset();
    gui_test::TkTest::TearDown();
  }

  // The value comes back in its Tcl string form, so numbers and fonts are compared as text, such
  // as "Helvetica 18 bold".
  std::string get(const char* widget, const char* option) {
    return interp().call(widget, "cget", option).str();
  }
  std::string state_of(const char* widget) { return get(widget, "-state"); }
  // With no state given, the lookup answers for the normal state. A style without its own setting
  // falls back to its parent, so Header.TLabel would answer from TLabel and then from ".".
  std::string style(const char* name, const char* option) {
    return interp().call("ttk::style", "lookup", name, option).str();
  }
  // Does what a press of the button would do. A disabled button ignores it, which is why tests
  // tick the agreement before they click Browse or Install.
  void click(const char* widget) { interp().call(widget, "invoke"); }

  // Runs the installer's event loop with `action` as its first event. True when the installer
  // ended the loop itself; false when it was still running after `patience`.
  bool loop_ended_by(std::function<void()> action, std::chrono::milliseconds patience = 1500ms) {
    // Set by the patience timer alone, so if it is still false when run() returns, something other
    // than that timer ended the loop.
    bool gave_up = false;
    // A zero delay merely queues the action, so it runs from inside run() and a quit that it
    // causes has a loop to end.
    tk::Timer start = interp().after(0ms, std::move(action));
    // Keeps a test from hanging when the installer stays open. Tests that expect this outcome must
    // sit out the whole patience, so they pass 300 or 500 ms in place of the default 1500 ms.
    tk::Timer stop = interp().after(patience, [&] {
      gave_up = true;
      interp().quit();
    });
    installer_->run();
    return !gave_up;
  }

  // Declared before the installer, so by member order it is destroyed after it.
  glimmora::fixtures::TempDir scratch_;
  fs::path root_, home_, program_dir_;
  // One argument list for each run_tool call, in call order.
  std::vector<std::vector<std::string>> tool_calls_;
  std::unique_ptr<GlimmoraInstaller> installer_;
};

TEST_F(SetupWindow, WindowAndStyleSheet) {
  EXPECT_EQ(interp().call("wm", "title", ".").str(), "Glimmora - Linux System Setup");
  EXPECT_EQ(interp().call("wm", "minsize", ".").str(), "600 480");
  EXPECT_EQ(interp().call("winfo", "width", ".").str(), "640");
  EXPECT_EQ(interp().call("winfo", "height", ".").str(), "520");
  EXPECT_EQ(interp().call(".", "cget", "-background").str(), "#1e1e2e");
  // Centred on the screen.
  const long long screen_width =
      tk::to_int(nullptr, interp().call("winfo", "screenwidth", ".").get());
  const long long screen_height =
      tk::to_int(nullptr, interp().call("winfo", "screenheight", ".").get());
  // The integer division rounds down: a screen 1365 wide gives (1365 - 640) / 2 = 362. The
  // position read is that of the window itself, not of a frame that a window manager may add.
  EXPECT_EQ(tk::to_int(nullptr, interp().call("winfo", "rootx", ".").get()),
            (screen_width - 640) / 2);
  EXPECT_EQ(tk::to_int(nullptr, interp().call("winfo", "rooty", ".").get()),
            (screen_height - 520) / 2);
  EXPECT_EQ(interp().call("ttk::style", "theme", "use").str(), "clam");

  struct Case {
    const char* style;
    const char* option;
    std::string value;
  };
  const Case cases[] = {
      {".", "-background", "#1e1e2e"},
      {".", "-foreground", "#e0e0ff"},
      {"TFrame", "-background", "#1e1e2e"},
      {"Panel.TFrame", "-background", "#2a2a40"},
      {"Panel.TFrame", "-relief", "solid"},
      {"Panel.TFrame", "-borderwidth", "1"},
      {"TLabel", "-background", "#1e1e2e"},
      {"TLabel", "-foreground", "#e0e0ff"},
      {"Header.TLabel", "-font", "Helvetica 14 bold"},
      {"Header.TLabel", "-foreground", "#00b4ff"},
      {"Accent.TButton", "-background", "#00b4ff"},
      {"Accent.TButton", "-foreground", "#000000"},
      {"Accent.TButton", "-font", "Helvetica 11 bold"},
      {"Accent.TButton", "-padding", "6"},
      {"TCheckbutton", "-background", "#1e1e2e"},
      {"TCheckbutton", "-foreground", "#e0e0ff"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(style(c.style, c.option), c.value) << c.style << c.option;
  // Under the pointer the check button keeps its colours.
  EXPECT_EQ(interp().call("ttk::style", "lookup", "TCheckbutton", "-background", "active").str(),
            "#1e1e2e");
  // The last argument is a widget state, which makes the lookup consult the style's state map. The
  // clam theme has its own colours for "active", so a plain background setting would not be enough
  // here.
  EXPECT_EQ(interp().call("ttk::style", "lookup", "TCheckbutton", "-foreground", "active").str(),
            "#e0e0ff");
}

TEST_F(SetupWindow, LayoutAndTexts) {
  EXPECT_EQ(get(GI::HEADER_TITLE, "-text"), "Glimmora Setup Pipeline");
  EXPECT_EQ(get(GI::HEADER_TITLE, "-style"), "Header.TLabel");
  // The font set on the label itself wins over the 14 point font of its Header.TLabel style.
  EXPECT_EQ(get(GI::HEADER_TITLE, "-font"), "Helvetica 18 bold");
  EXPECT_EQ(get(GI::HEADER_SUBTITLE, "-foreground"), "#a0a0cc");
  EXPECT_EQ(get(GI::PANEL, "-style"), "Panel.TFrame");
  EXPECT_EQ(get(GI::CHECK, "-text"), "I accept the terms of the Agreement and Disclaimer");
  // The symbol is spelled as UTF-8 bytes. The space after it also ends the last escape, since a
  // "B" directly behind it would be read as one more hex digit.
  EXPECT_EQ(get(GI::BROWSE, "-text"), "\xf0\x9f\x93\x81 Browse");
  EXPECT_EQ(get(GI::INSTALL, "-text"), "\xf0\x9f\x9a\x80 Install Application");
  EXPECT_EQ(get(GI::INSTALL, "-style"), "Accent.TButton");
  EXPECT_EQ(get(GI::DENY, "-text"), "Deny & Exit");

  // Top to bottom: header, agreement panel, form, actions.
  EXPECT_EQ(interp().call("pack", "slaves", ".").str(), ".header .panel .form .actions");
  // pack hands out space in this order, so the scroll bar, packed first, keeps its width when the
  // window gets narrow.
  EXPECT_EQ(interp().call("pack", "slaves", GI::PANEL).str(), ".panel.scroll .panel.text");

  struct Option {
    const char* name;
    std::string value;
  };
  const Option text_options[] = {
      {"-wrap", "word"},
      {"-background", "#1a1a2e"},
      {"-foreground", "#e0e0ff"},
      {"-insertbackground", "#e0e0ff"},
      {"-font", "Courier 10"},
      {"-padx", "10"},
      {"-pady", "10"},
      {"-relief", "flat"},
  };
  for (const Option& o : text_options)
    EXPECT_EQ(get(GI::AGREEMENT, o.name), o.value) << o.name;

  const std::string expected =
      "GNU GENERAL PUBLIC LICENSE\n"
      "Version 3, 29 June 2007\n"
      "\n"
      "Copyright (C) 2026 Quenwick \xe2\x80\x94 https://glimmora.quenwick.dev\n"
      "\n"
      "TERMS AND CONDITIONS:\n"
      "\n\n\n\n"
      "LIABILITY DISCLAIMER:\n"
      "THE PROGRAM IS PROVIDED \"AS IS\". BY INSTALLING THIS APPLICATION, YOU AGREE THAT THE "
      "COPYRIGHT HOLDERS AND DISTRIBUTORS SHALL NOT BE LIABLE FOR ANY DAMAGES, DATA LOSS, OR "
      "SYSTEM FAILURES ARISING FROM THE USE OF THIS SOFTWARE.";
  // A Tk text widget ends with a newline of its own. "end-1c" leaves it out; with "end" the result
  // would be one character longer than the expected text.
  EXPECT_EQ(interp().call(GI::AGREEMENT, "get", "1.0", "end-1c").str(), expected);
}

TEST_F(SetupWindow, ControlsStayVisibleDownToTheMinimumSize) {
  auto number = [&](const char* what, const char* widget) {
    return tk::to_int(nullptr, interp().call("winfo", what, widget).get());
  };
  // The starting size first, then the smallest size the window allows.
  for (const char* geometry : {"640x520", "600x480"}) {
    interp().call("wm", "geometry", ".", geometry);
    // The new geometry takes effect only once events are processed, so measuring before this would
    // see the old layout.
    update();
    for (const char* widget : {GI::CHECK, GI::ENTRY, GI::BROWSE, GI::INSTALL, GI::DENY}) {
      SCOPED_TRACE(std::string(geometry) + " " + widget);
      EXPECT_EQ(number("ismapped", widget), 1);
      // A packed widget that runs out of room can be squeezed to almost nothing while still
      // mapped, so being mapped is not proof enough.
      EXPECT_GT(number("height", widget), 10);
      // Both sides are in screen coordinates, so the nesting of frames does not matter. With the
      // window's top at 100 and a height of 480, no control may end below 580.
      EXPECT_LE(number("rooty", widget) + number("height", widget),
                number("rooty", ".") + number("height", "."));
      EXPECT_LE(number("rootx", widget) + number("width", widget),
                number("rootx", ".") + number("width", "."));
    }
  }
}

TEST_F(SetupWindow, AgreementIsReadOnly) {
  const std::string before = interp().call(GI::AGREEMENT, "get", "1.0", "end").str();
  EXPECT_EQ(state_of(GI::AGREEMENT), "disabled");
  // A disabled text widget silently ignores edits made by script as well, so these calls raise no
  // error and simply must have no effect.
  interp().call(GI::AGREEMENT, "insert", "1.0", "typed ");
  interp().call(GI::AGREEMENT, "delete", "1.0", "end");
  // Keystrokes too.
  interp().call("focus", "-force", GI::AGREEMENT);
  // Tk sends key events to the window that has the focus, so the focus had to be forced onto the
  // agreement first.
  interp().call("event", "generate", GI::AGREEMENT, "<KeyPress-x>");
  interp().call("event", "generate", GI::AGREEMENT, "<KeyPress-BackSpace>");
  update();
  EXPECT_EQ(interp().call(GI::AGREEMENT, "get", "1.0", "end").str(), before);
}

TEST_F(SetupWindow, LockedAtStartAndTheCheckButtonToggles) {
  EXPECT_EQ(installer_->install_path_var.get(), (home_ / "Glimmora").string());
  EXPECT_EQ(interp().call(GI::ENTRY, "get").str(), (home_ / "Glimmora").string());
  EXPECT_FALSE(installer_->accepted_var.get());
  for (const char* widget : {GI::ENTRY, GI::BROWSE, GI::INSTALL}) {
    EXPECT_EQ(state_of(widget), "disabled") << widget;
  }
  EXPECT_EQ(state_of(GI::DENY), "normal");
  // A locked entry takes no typing.
  interp().call(GI::ENTRY, "insert", "end", "/typed");
  EXPECT_EQ(installer_->install_path_var.get(), (home_ / "Glimmora").string());

  click(GI::CHECK);
  EXPECT_TRUE(installer_->accepted_var.get());
  for (const char* widget : {GI::ENTRY, GI::BROWSE, GI::INSTALL}) {
    EXPECT_EQ(state_of(widget), "normal") << widget;
  }
  // The edit goes through the entry, while the check further down reads the variable, so the test
  // also covers the link between the two.
  interp().call(GI::ENTRY, "delete", "0", "end");
  interp().call(GI::ENTRY, "insert", "0", "/srv/apps/Glimmora");

  click(GI::CHECK);
  EXPECT_FALSE(installer_->accepted_var.get());
  for (const char* widget : {GI::ENTRY, GI::BROWSE, GI::INSTALL}) {
    EXPECT_EQ(state_of(widget), "disabled") << widget;
  }
  // Taking back the agreement locks the controls but keeps the target the user had typed.
  EXPECT_EQ(installer_->install_path_var.get(), "/srv/apps/Glimmora");
  EXPECT_EQ(state_of(GI::DENY), "normal");
}

TEST_F(SetupWindow, BrowseJoinsGlimmoraToTheChosenFolder) {
  click(GI::CHECK);
  struct Case {
    std::string chosen, target;
  };
  // The cases share one installer, so their order matters: the cancelled dialog must leave the
  // target of the case before it. "/" must not produce a double slash, and the last folder holds
  // characters that Tcl would substitute or split if the path were evaluated as script.
  const Case cases[] = {
      {"/opt/tools", "/opt/tools/Glimmora"},
      {"", "/opt/tools/Glimmora"},  // cancelled: unchanged
      {"/", "/Glimmora"},
      {"/srv/my [apps] $x {y}", "/srv/my [apps] $x {y}/Glimmora"},
  };
  for (const Case& c : cases) {
    // The answer is prepared before the click because the dialog is asked for during it.
    dialogs().answer("tk_chooseDirectory", c.chosen);
    click(GI::BROWSE);
    EXPECT_EQ(installer_->install_path_var.get(), c.target) << c.chosen;
  }
  const auto calls = dialogs().calls_of("tk_chooseDirectory");
  ASSERT_EQ(calls.size(), std::size(cases));
  // Checked for the first call, when the target was still the default Glimmora folder under the
  // home folder.
  EXPECT_EQ(gui_test::DialogSeam::option(calls[0], "-initialdir"), home_.string());
}

// The parameter says whether the agreement is ticked before Deny is pressed.
class SetupWindowDeny : public SetupWindow, public testing::WithParamInterface<bool> {};

TEST_P(SetupWindowDeny, DenyShowsItsBoxAndEndsTheLoop) {
  if (GetParam())
    click(GI::CHECK);
  dialogs().answer("tk_messageBox", "ok");
  EXPECT_TRUE(loop_ended_by([&] { click(GI::DENY); }));
  const auto boxes = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-icon"), "info");
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-title"), "Installation Cancelled");
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-message"),
            "You have denied the user agreement. The installation process will now exit safely.");
  EXPECT_FALSE(fs::exists(home_ / "Glimmora"));
}

// Bool() supplies false and true, so the test runs once locked and once unlocked.
INSTANTIATE_TEST_SUITE_P(BothStates, SetupWindowDeny, testing::Bool());

TEST_F(SetupWindow, InstallWithoutAgreementWarnsAndInstallsNothing) {
  dialogs().answer("tk_messageBox", "ok");
  // Called directly because the Install button is disabled until the agreement is ticked, and a
  // click on it would never reach the check under test.
  EXPECT_FALSE(loop_ended_by([&] { installer_->_execute_installation(); }, 300ms));
  const auto boxes = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-icon"), "warning");
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-title"), "Agreement Required");
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-message"),
            "You must explicitly check the agreement box before proceeding with the installation "
            "loop.");
  EXPECT_FALSE(fs::exists(home_ / "Glimmora"));
  // A successful install puts its desktop entry below .local, so its absence shows that no menu
  // entry was made either.
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

TEST_F(SetupWindow, SuccessfulInstallShowsSuccessAndEndsTheLoop) {
  click(GI::CHECK);
  dialogs().answer("tk_messageBox", "ok");
  EXPECT_TRUE(loop_ended_by([&] { click(GI::INSTALL); }));

  // The path is left untouched in this test, so the install goes to the default target.
  const fs::path target = home_ / "Glimmora";
  const auto boxes = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-icon"), "info");
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-title"), "Success");
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-message"),
            "Glimmora successfully installed to:\n" + target.string());
  EXPECT_EQ(read_text(target / "app_bundle/Glimmora"), "#!/bin/sh\n");
  // The launcher must point at the installed bundle, not at the program folder it was copied from.
  EXPECT_EQ(read_text(target / "launch.sh"), launcher_text(target / "app_bundle"));
  EXPECT_EQ(read_text(home_ / ".local/share/applications/glimmora.desktop"),
            desktop_entry_text(target / "launch.sh", home_));
  EXPECT_EQ(tool_calls_.size(), 2u);
}

TEST_F(SetupWindow, FailedInstallShowsTheReasonAndStaysOpen) {
  // A regular file in the target's place makes the install fail in a predictable way.
  const fs::path file = root_ / "a-file";
  std::ofstream(file) << "not a folder";
  click(GI::CHECK);
  // Sets the exact target; unlike a choice through Browse, nothing is joined to it.
  installer_->install_path_var.set(file.string());
  dialogs().answer("tk_messageBox", "ok");
  EXPECT_FALSE(loop_ended_by([&] { click(GI::INSTALL); }, 500ms));

  const auto boxes = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-icon"), "error");
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-title"), "Installation Failed");
  EXPECT_EQ(gui_test::DialogSeam::option(boxes[0], "-message"),
            "The target " + file.string() +
                " already exists and is not a folder. Please choose "
                "a folder.");
  // Still open and accepted: the user may correct the target and try again.
  EXPECT_TRUE(interp().has_main_window());
  EXPECT_TRUE(installer_->accepted_var.get());
  EXPECT_EQ(state_of(GI::INSTALL), "normal");
  EXPECT_EQ(installer_->install_path_var.get(), file.string());
}

}  // namespace
}  // namespace glimmora::setup
