// The File menu and the keyboard shortcuts: entries, accelerators, states that follow the
// buttons, shortcuts from wherever the focus is, and the Keyboard Shortcuts box.
#include <atomic>
#include <cctype>
#include <string>
#include <vector>

#include "tests/gui/app_fixture.h"

namespace {

using app_test::AppTest;
using gui_test::DialogSeam;

class MenuTest : public AppTest {
 protected:
  // Presses Control + `keysym` with the focus on `widget`, as the keyboard would.
  void press(const std::string& widget, const std::string& keysym) {
    press_with_focus(widget, "<Control-Key-" + keysym + ">");
  }
  std::string entry(int index, const char* option) {
    return tcl(app().file_menu, "entrycget", index, option);
  }
  // The states of Open, Make Icon, Save Single and Export All Sizes in the File menu, then of
  // their buttons. Export Icon Set follows Export All Sizes: its state must equal that entry's.
  std::vector<std::string> menu_states() {
    EXPECT_EQ(entry(4, "-state"), entry(3, "-state"));
    return {entry(0, "-state"), entry(1, "-state"), entry(2, "-state"), entry(3, "-state")};
  }
  std::vector<std::string> button_states() {
    return {state(app().browse_btn), state(app().make_btn), state(app().save_btn),
            state(app().all_sizes_btn)};
  }
};

TEST_F(MenuTest, FileMenuComesBeforeHelpWithItsAccelerators) {
  EXPECT_EQ(tcl(app().menubar, "entrycget", 0, "-label"), "File");
  EXPECT_EQ(tcl(app().menubar, "entrycget", 0, "-menu"), app().file_menu);
  EXPECT_EQ(tcl(app().menubar, "entrycget", 1, "-label"), "Edit");
  EXPECT_EQ(tcl(app().menubar, "entrycget", 1, "-menu"), app().edit_menu);
  // Undo and Redo, disabled while there is no region click to take back or put back.
  const char* const edit_rows[][2] = {{"Undo", "Ctrl+Z"}, {"Redo", "Ctrl+Shift+Z"}};
  EXPECT_EQ(tcl(app().edit_menu, "index", "end"), "1");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(tcl(app().edit_menu, "entrycget", i, "-label"), edit_rows[i][0]);
    EXPECT_EQ(tcl(app().edit_menu, "entrycget", i, "-accelerator"), edit_rows[i][1]);
    EXPECT_EQ(tcl(app().edit_menu, "entrycget", i, "-state"), "disabled");
  }
  EXPECT_EQ(tcl(app().menubar, "entrycget", 2, "-label"), "Help");
  EXPECT_EQ(tcl(app().file_menu, "cget", "-tearoff"), "0");
  struct Row {
    int index;
    const char* label;
    const char* accelerator;
  };
  const Row rows[] = {{0, "Open…", "Ctrl+O"},
                      {1, "Make Icon", "Ctrl+M"},
                      {2, "Save Single…", "Ctrl+S"},
                      {3, "Export All Sizes", "Ctrl+E"},
                      {6, "Quit", "Ctrl+Q"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(entry(row.index, "-label"), row.label);
    EXPECT_EQ(entry(row.index, "-accelerator"), row.accelerator);
  }
  EXPECT_EQ(tcl(app().file_menu, "type", 4), "cascade");
  EXPECT_EQ(entry(4, "-label"), "Export Icon Set");
  EXPECT_EQ(entry(4, "-menu"), app().icon_set_menu);
  EXPECT_EQ(tcl(app().file_menu, "type", 5), "separator");
  EXPECT_EQ(tcl(app().file_menu, "index", "end"), "6");
  // Each of them asks for a folder and a name before it writes: "…".
  const char* sets[] = {"Windows…", "macOS…", "Linux…", "Web…", "Android…", "iOS…", "All…"};
  EXPECT_EQ(tcl(app().icon_set_menu, "index", "end"), "6");
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(tcl(app().icon_set_menu, "entrycget", i, "-label"), sets[i]);
  }
}

// Alt+F, Alt+E and Alt+H: each menu of the bar has its first letter underlined, and Alt with that
// letter opens it.
TEST_F(MenuTest, MenusOpenWithAltAndTheirUnderlinedLetter) {
  update();
  const struct {
    int index;
    const char* key;
  } menus[] = {{0, "f"}, {1, "e"}, {2, "h"}};
  for (const auto& menu : menus) {
    SCOPED_TRACE(menu.key);
    const std::string label = tcl(app().menubar, "entrycget", menu.index, "-label");
    const int underline = std::stoi(tcl(app().menubar, "entrycget", menu.index, "-underline"));
    ASSERT_GE(underline, 0);
    ASSERT_LT(static_cast<std::size_t>(underline), label.size());
    EXPECT_EQ(std::tolower(static_cast<unsigned char>(label[underline])), menu.key[0]);
    // Tk's own Alt binding finds the menu bar's entry by its underlined letter.
    EXPECT_NE(tcl("::tk::MenuFind", ".", menu.key), "");
  }
  EXPECT_EQ(tcl("::tk::MenuFind", ".", "q"), "");  // no menu has that letter
}

TEST_F(MenuTest, FileEntriesAreEnabledExactlyWhenTheirButtonsAre) {
  using States = std::vector<std::string>;
  EXPECT_EQ(menu_states(), (States{"normal", "normal", "disabled", "disabled"}));
  EXPECT_EQ(menu_states(), button_states());
  load("bar.png", app_test::bar_image(300, 100));
  EXPECT_EQ(menu_states(), button_states());
  app()._make_icon();
  EXPECT_EQ(menu_states(), (States{"normal", "disabled", "disabled", "disabled"}));
  EXPECT_EQ(menu_states(), button_states());
  ASSERT_TRUE(pump_until([&] { return !app().loading->active; }, 30000));
  EXPECT_EQ(menu_states(), (States{"normal", "normal", "normal", "normal"}));
  // A failed make (a crop that keeps no pixel) disables the save entries again.
  app().size_mode_var->set("Unchanged");
  app().crop_var->set(50.0);
  dialogs().answer("tk_messageBox", "ok");  // the "Task Failed" report
  ASSERT_TRUE(make_and_wait());
  EXPECT_EQ(menu_states(), (States{"normal", "normal", "disabled", "disabled"}));
  EXPECT_EQ(menu_states(), button_states());
  EXPECT_EQ(entry(6, "-state"), "normal");  // Quit
}

TEST_F(MenuTest, OpenShortcutWorksWhereverTheFocusIs) {
  const std::string focus_on[] = {".",
                                  app().browse_btn,
                                  app().size_combo,
                                  app().crop_scale,
                                  app().tolerance_scale,
                                  app().make_btn,
                                  app().canvas};
  for (const std::string& widget : focus_on) {
    SCOPED_TRACE(widget);
    dialogs().clear();
    dialogs().answer("tk_getOpenFile", "");  // cancelled
    press(widget, "o");
    EXPECT_EQ(dialogs().calls_of("tk_getOpenFile").size(), 1u);
  }
  // With Caps Lock on, X reports the upper-case letter.
  dialogs().clear();
  dialogs().answer("tk_getOpenFile", "");
  press(app().crop_scale, "O");
  EXPECT_EQ(dialogs().calls_of("tk_getOpenFile").size(), 1u);
}

TEST_F(MenuTest, ShortcutsRunTheirCommands) {
  load("bar.png", app_test::bar_image(300, 100));
  struct Case {
    const char* key;
    const char* status;
  };
  const Case transforms[] = {{"r", "✅ Rotated 90° clockwise"},
                             {"l", "✅ Flipped horizontally"},
                             {"u", "✅ Flipped vertically"},
                             {"0", "✅ Reset to original image"}};
  for (const Case& c : transforms) {
    SCOPED_TRACE(c.key);
    app().status_var->set("");
    press(app().size_combo, c.key);
    EXPECT_EQ(status(), c.status);
  }

  press(app().crop_scale, "m");
  ASSERT_TRUE(pump_until(
      [&] { return status() == "✅ Icon ready! Choose Save or Export All Sizes"; }, 30000));

  const std::string saved = (std::filesystem::path(files_.path()) / "saved.png").string();
  dialogs().answer("tk_getSaveFile", saved);
  dialogs().answer("tk_messageBox", "ok");
  press(app().canvas, "s");
  EXPECT_TRUE(std::filesystem::is_regular_file(saved));

  dialogs().answer("tk_messageBox", "ok");
  press(app().make_btn, "e");
  EXPECT_EQ(status(), "✅ Exported 3 icon sizes");

  press(".", "q");
  EXPECT_TRUE(app().closed());
}

TEST_F(MenuTest, ShortcutsOfDisabledCommandsDoNothing) {
  // No icon yet: Save and Export are disabled, and so are their shortcuts.
  load("bar.png", app_test::bar_image(300, 100));
  const std::string before = status();
  press(app().crop_scale, "s");
  press(app().crop_scale, "e");
  EXPECT_TRUE(dialogs().calls().empty());
  EXPECT_EQ(status(), before);
  // While a make is under way, Make Icon is disabled: a second Ctrl+M schedules nothing. A task
  // that waits for the test holds the worker, so the make stays queued meanwhile.
  std::atomic<bool> release{false};
  ASSERT_TRUE(hold_worker(release));
  app()._make_icon();
  press(app().crop_scale, "m");
  EXPECT_EQ(app().tasks().waiting(), 1u);
  release = true;
  ASSERT_TRUE(pump_until([&] { return !app().loading->active; }, 30000));
  EXPECT_TRUE(dialogs().calls().empty());
}

TEST_F(MenuTest, KeyboardShortcutsBoxListsEveryShortcut) {
  dialogs().answer("tk_messageBox", "ok");
  interp().call(app().help_menu, "invoke", "Keyboard Shortcuts");
  const auto calls = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(DialogSeam::option(calls[0], "-title"), "Keyboard Shortcuts");
  const std::string text = DialogSeam::option(calls[0], "-message");
  for (const char* shown :
       {"Ctrl+O", "Open…", "Ctrl+M", "Make Icon", "Ctrl+S", "Save Single…", "Ctrl+E",
        "Export All Sizes", "Ctrl+Q", "Quit", "Ctrl+R", "Rotate", "Ctrl+L", "Ctrl+U", "Ctrl+0",
        "Reset", "Ctrl+Z    Undo", "Ctrl+Shift+Z    Redo"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " missing from:\n" << text;
  }
}

}  // namespace
