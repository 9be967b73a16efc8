// The toolkit's modal dialogs. Each call looks the dialog command up by name in the interpreter
// (tk_messageBox, tk_getOpenFile, tk_getSaveFile, tk_chooseDirectory), so tests can replace those
// commands with recording procs. Options left empty are not passed, so Tk's defaults apply.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tk/interp.h"

namespace tk {

enum class MessageIcon { info, warning, error, question };
enum class MessageButtons {
  ok,
  ok_cancel,
  yes_no,
  yes_no_cancel,
  retry_cancel,
  abort_retry_ignore
};

struct MessageBoxOptions {
  MessageIcon icon = MessageIcon::info;
  MessageButtons buttons = MessageButtons::ok;
  std::string title;
  std::string message;
  std::string detail;
  std::string parent;          // a window path such as "."; empty = not passed
  std::string default_button;  // "ok", "yes", ...; empty = not passed
};

// Shows a message box and returns the symbolic name of the button pressed ("ok", "yes", ...).
// Throws TclError when the dialog command fails.
std::string message_box(Interp& interp, const MessageBoxOptions& options);

// The usual box: `icon`, `title`, `message` and one OK button, over `parent` when one is given.
// Returns the button pressed; throws TclError when the dialog command fails.
std::string message_box(Interp& interp, MessageIcon icon, std::string_view title,
                        std::string_view message, std::string_view parent = {});

// One entry of a -filetypes list: a label and its patterns, for example
// {"Image files", {"*.png", "*.jpg"}}.
struct FileType {
  std::string label;
  std::vector<std::string> patterns;
};

struct FileDialogOptions {
  std::string title;
  std::vector<FileType> file_types;
  std::string initial_dir;
  std::string initial_file;
  std::string default_extension;
  std::string parent;
};

// The chosen path, or nullopt when the dialog was cancelled (Tk returns "").
std::optional<std::string> get_open_file(Interp& interp, const FileDialogOptions& options);
std::optional<std::string> get_save_file(Interp& interp, const FileDialogOptions& options);

struct DirectoryDialogOptions {
  std::string title;
  std::string initial_dir;
  std::string parent;
  bool must_exist = false;
};

std::optional<std::string> choose_directory(Interp& interp, const DirectoryDialogOptions& options);

// A small modal dialog that asks for one line of text: `message` above an entry that starts with
// `initial`, OK and Cancel, centred on `parent`. It is the Tcl command ASK_TEXT_COMMAND, defined
// by install_ask_text unless the interpreter has one already (tests put a recording proc there).
inline constexpr const char* ASK_TEXT_COMMAND = "glimmora_askText";

struct AskTextOptions {
  std::string title;
  std::string message;
  std::string initial;
  std::string parent;
  // Called with the text on OK; a non-empty result is shown in the dialog, which stays open.
  // Null: every text is taken.
  const Command* validate = nullptr;
};

// A small modal dialog that tells what was written: `message` above a scrollable list of
// `files`, Close, and (when `open_command` is given) an "Open Folder" button that calls it. It is
// the Tcl command SHOW_FILES_COMMAND, defined by install_ask_text like ASK_TEXT_COMMAND.
inline constexpr const char* SHOW_FILES_COMMAND = "glimmora_showFiles";

struct ShowFilesOptions {
  std::string title;
  std::string message;
  std::vector<std::string> files;
  std::string parent;
  const Command* open_command = nullptr;
};

// Defines ASK_TEXT_COMMAND and SHOW_FILES_COMMAND in `interp`, each unless it has a command of
// that name.
void install_ask_text(Interp& interp);

// The text entered, or nullopt when the dialog was cancelled (the command returns "").
std::optional<std::string> ask_text(Interp& interp, const AskTextOptions& options);

// Shows the files dialog until it is closed. Throws TclError when the dialog command fails.
void show_files(Interp& interp, const ShowFilesOptions& options);

}  // namespace tk
