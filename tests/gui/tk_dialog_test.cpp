// The dialog calls and the recording seam that replaces the modal dialogs in tests.
#include <optional>
#include <string>
#include <vector>

#include "tests/gui/harness.h"

namespace {

using gui_test::DialogSeam;
using gui_test::TkTest;
using Call = std::vector<std::string>;

class TkDialog : public TkTest {};

TEST_F(TkDialog, MessageBoxPassesItsOptionsAndReturnsTheButton) {
  // Answers for one dialog are handed out in the order they were queued, so the first box gets
  // "ok" and the second "no".
  dialogs().answer("tk_messageBox", "ok");
  dialogs().answer("tk_messageBox", "no");
  tk::MessageBoxOptions error;
  error.icon = tk::MessageIcon::error;
  error.title = "Task Failed";
  error.message = "Error in process\n\nruntime_error: No image loaded";
  error.parent = ".";
  EXPECT_EQ(tk::message_box(interp(), error), "ok");

  tk::MessageBoxOptions question;
  question.icon = tk::MessageIcon::question;
  question.buttons = tk::MessageButtons::yes_no;
  question.title = "Replace? 💾";
  // Parsed as script, this text would run a command and read a variable; it has to reach the
  // dialog unchanged.
  question.message = "a [exec touch x] {b} $c.png";
  question.detail = "details";
  question.default_button = "no";
  EXPECT_EQ(tk::message_box(interp(), question), "no");

  // Options left unset are absent from the call, not passed as empty strings: the first box has no
  // -detail or -default, the second no -parent. The button type is passed even when left at its
  // default, as the first box shows.
  EXPECT_EQ(dialogs().calls(),
            (std::vector<Call>{
                {"tk_messageBox", "-icon", "error", "-type", "ok", "-title", "Task Failed",
                 "-message", "Error in process\n\nruntime_error: No image loaded", "-parent", "."},
                {"tk_messageBox", "-icon", "question", "-type", "yesno", "-title", "Replace? 💾",
                 "-message", "a [exec touch x] {b} $c.png", "-detail", "details", "-default", "no"},
            }));
}

TEST_F(TkDialog, TheShortMessageBoxPassesAParentOnlyWhenGiven) {
  dialogs().answer("tk_messageBox", "ok");
  dialogs().answer("tk_messageBox", "ok");
  EXPECT_EQ(tk::message_box(interp(), tk::MessageIcon::warning, "No Image", "Load {one} $first"),
            "ok");
  EXPECT_EQ(tk::message_box(interp(), tk::MessageIcon::info, "Success", "Done", "."), "ok");
  EXPECT_EQ(dialogs().calls(), (std::vector<Call>{
                                   {"tk_messageBox", "-icon", "warning", "-type", "ok", "-title",
                                    "No Image", "-message", "Load {one} $first"},
                                   {"tk_messageBox", "-icon", "info", "-type", "ok", "-title",
                                    "Success", "-message", "Done", "-parent", "."},
                               }));
}

TEST_F(TkDialog, FileDialogsPassFiltersAndReturnPathsOrNone) {
  const std::string odd = "/tmp/my pics/{x} $y [z] 📁.png";
  dialogs().answer("tk_getOpenFile", odd);
  // Tk's file dialogs return an empty string on cancel, which the C++ call must turn into nullopt.
  dialogs().answer("tk_getOpenFile", "");
  dialogs().answer("tk_getSaveFile", "/tmp/photo_icon.jpg");
  dialogs().answer("tk_chooseDirectory", "/opt/tools");
  dialogs().answer("tk_chooseDirectory", "");

  tk::FileDialogOptions open;
  open.title = "📁 Browse Image";
  open.file_types = {{"Image files", {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.bmp", "*.gif"}}};
  EXPECT_EQ(tk::get_open_file(interp(), open), odd);
  EXPECT_EQ(tk::get_open_file(interp(), open), std::nullopt);

  tk::FileDialogOptions save;
  save.default_extension = ".png";
  save.initial_file = "photo_icon.png";
  save.file_types = {{"PNG Image", {"*.png"}}};
  // The path comes back just as the dialog gave it: the .jpg stays although the default extension
  // is .png.
  EXPECT_EQ(tk::get_save_file(interp(), save), "/tmp/photo_icon.jpg");

  tk::DirectoryDialogOptions folder;
  folder.initial_dir = "/root";
  folder.must_exist = true;
  EXPECT_EQ(tk::choose_directory(interp(), folder), "/opt/tools");
  EXPECT_EQ(tk::choose_directory(interp(), {}), std::nullopt);

  const auto opens = dialogs().calls_of("tk_getOpenFile");
  // An assertion that stops the test is needed here, because the lines below index into the
  // vector.
  ASSERT_EQ(opens.size(), 2u);
  // The recorded arguments leave out the command name. The filter is a nested Tcl list, a label
  // followed by its patterns; with a single pattern, as in the save dialog below, the inner list
  // needs no braces.
  EXPECT_EQ(opens[0], (Call{"-title", "📁 Browse Image", "-filetypes",
                            "{{Image files} {*.png *.jpg *.jpeg *.webp *.bmp *.gif}}"}));
  EXPECT_EQ(dialogs().calls_of("tk_getSaveFile"),
            (std::vector<Call>{{"-filetypes", "{{PNG Image} *.png}", "-initialfile",
                                "photo_icon.png", "-defaultextension", ".png"}}));
  const auto folders = dialogs().calls_of("tk_chooseDirectory");
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], (Call{"-initialdir", "/root", "-mustexist", "1"}));
  // Default options add no arguments at all.
  EXPECT_EQ(folders[1], Call{});
  EXPECT_EQ(DialogSeam::option(opens[0], "-title"), "📁 Browse Image");
  // An option that was not passed reads as an empty string, so this alone cannot tell absent from
  // empty.
  EXPECT_EQ(DialogSeam::option(opens[0], "-initialdir"), "");
}

// The text dialog itself (not the seam's stand-in): it offers the initial text, and gives what is
// in its entry on OK, nothing on Cancel. Its texts travel as values, never as script.
TEST_F(TkDialog, AskTextOffersTheInitialTextAndReturnsTheEntry) {
  interp().eval("rename ::glimmora_askText {}");
  tk::install_ask_text(interp());
  tk::AskTextOptions options;
  options.title = "Name [exec false]";
  options.message = "Application name: $x";
  options.initial = "logo {a} [b]";
  options.parent = ".";
  const struct {
    const char* script;  // run once the dialog is up
    std::optional<std::string> result;
  } cases[] = {
      {"after idle {.glimmora_askText.f.buttons.ok invoke}", "logo {a} [b]"},
      {"after idle {set ::glimmora_askText_value {Star Map}; .glimmora_askText.f.buttons.ok "
       "invoke}",
       "Star Map"},
      {"after idle {.glimmora_askText.f.buttons.cancel invoke}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Queued before the call because ask_text blocks; the idle callback then runs inside the
    // dialog's own event loop.
    interp().eval(c.script);
    EXPECT_EQ(tk::ask_text(interp(), options), c.result);
    // The window must be gone after OK and Cancel alike, as the next case opens it again under the
    // same path.
    EXPECT_EQ(interp().call("winfo", "exists", ".glimmora_askText").str(), "0");
  }
  // An interpreter that has the command already keeps its own.
  interp().eval("proc ::glimmora_askText {args} {return mine}");
  tk::install_ask_text(interp());
  EXPECT_EQ(tk::ask_text(interp(), options), "mine");
}

// The files dialog itself: it lists the files as given (names with Tcl's special characters
// too), its "Open Folder" calls the command it was given, and Close ends it.
TEST_F(TkDialog, ShowFilesListsTheFilesAndOpensTheFolderOnRequest) {
  interp().eval("rename ::glimmora_showFiles {}");
  // The same install call provides the files dialog too.
  tk::install_ask_text(interp());
  int opened = 0;
  const tk::Command open = interp().create_command([&](tk::CommandArgs) {
    ++opened;
    return tk::Obj();
  });
  tk::ShowFilesOptions options;
  options.title = "Written [exec false]";
  options.message = "Wrote 3 files to /tmp/$x";
  options.files = {"a.ico", "hicolor/16x16/apps/{b} [c] $d.png", "web/site.webmanifest"};
  options.parent = ".";
  options.open_command = &open;
  std::string listed;
  // A C++ command drives the dialog so that it can copy out the list while the window still
  // exists.
  const tk::Command drive = interp().create_command([&](tk::CommandArgs) {
    const std::string w = ".glimmora_showFiles";
    // A Tk text widget ends with a newline of its own, and "end-1c" leaves it out.
    listed = interp().call(w + ".f.list.text", "get", "1.0", "end-1c").str();
    interp().call(w + ".f.buttons.open", "invoke");
    interp().call(w + ".f.buttons.close", "invoke");
    return tk::Obj();
  });
  // This has to be queued before show_files, which does not return until Close is invoked.
  interp().call("after", "idle", tk::make_list(drive.name()));
  tk::show_files(interp(), options);
  EXPECT_EQ(listed, "a.ico\nhicolor/16x16/apps/{b} [c] $d.png\nweb/site.webmanifest");
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(interp().call("winfo", "exists", ".glimmora_showFiles").str(), "0");
}

TEST_F(TkDialog, AnUnscriptedDialogFailsInsteadOfBlocking) {
  try {
    (void)tk::get_open_file(interp(), {});
    ADD_FAILURE() << "no TclError";
  } catch (const tk::TclError& e) {
    EXPECT_EQ(std::string(e.what()), "no answer queued for tk_getOpenFile");
  }
  dialogs().answer("tk_messageBox", "ok");
  // Clearing drops queued answers as well as recorded calls: the "ok" above is no longer
  // available, so the next box fails. The count of 1 is that refused box, which is recorded even
  // though it throws.
  dialogs().clear();
  EXPECT_THROW((void)tk::message_box(interp(), {}), tk::TclError);
  EXPECT_EQ(dialogs().calls().size(), 1u);
}

TEST(TkDialogSeam, RestoringPutsTheRealDialogsBack) {
  // A separate interpreter without the fixture's seam, so the bodies read first are Tk's own.
  tk::Interp interp(gui_test::test_interp_options());
  const char* dialogs[] = {"tk_messageBox", "tk_getOpenFile", "tk_getSaveFile",
                           "tk_chooseDirectory"};
  std::vector<std::string> real;
  for (const char* dialog : dialogs) {
    real.push_back(interp.call("info", "body", dialog).str());
  }
  {
    // The inner scope ends the seam's life, and its destructor must put the saved bodies back.
    DialogSeam seam(interp);
    for (const char* dialog : dialogs) {
      EXPECT_NE(interp.call("info", "body", dialog).str().find("::seam::record"), std::string::npos)
          << dialog;
    }
  }
  for (std::size_t i = 0; i < real.size(); ++i) {
    EXPECT_EQ(interp.call("info", "body", dialogs[i]).str(), real[i]) << dialogs[i];
  }
  EXPECT_EQ(interp.call("namespace", "exists", "::seam").str(), "0");
}

}  // namespace
