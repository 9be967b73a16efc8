/*
 * Builds Tk dialog commands as lists of separate Tcl values and runs them through the interpreter.
 * Every public dialog call follows one path: a Words object starts with the command name, gathers
 * name and value pairs from an options struct, and its call blocks until the dialog has an answer.
 * The calls that pick a path or ask for text pass that answer through chosen, which reads an empty
 * string as no choice. Two dialogs are Tcl procs held here as script text, so install_ask_text has
 * to run in an interpreter before ask_text or show_files, unless commands of those names exist
 * already.
 */
#include "tk/dialogs.h"

#include <vector>

namespace tk {

namespace {

const char* icon_name(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::info:
      return "info";
    case MessageIcon::warning:
      return "warning";
    case MessageIcon::error:
      return "error";
    case MessageIcon::question:
      return "question";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast. The switch has no
  // default, so a compiler that checks switches can report an enumerator added without a case.
  return "info";
}

const char* buttons_name(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::ok:
      return "ok";
    case MessageButtons::ok_cancel:
      return "okcancel";
    case MessageButtons::yes_no:
      return "yesno";
    case MessageButtons::yes_no_cancel:
      return "yesnocancel";
    case MessageButtons::retry_cancel:
      return "retrycancel";
    case MessageButtons::abort_retry_ignore:
      return "abortretryignore";
  }
  return "ok";
}

// The words of a dialog call; options with an empty value are left out.
class Words {
 public:
  // The command name is always the first word; option and add append pairs behind it, so the list
  // stays a complete command at every step. As each value is a word of its own, spaces, brackets
  // and dollar signs in titles or paths are never parsed as Tcl.
  explicit Words(const char* command) { words_.push_back(make_obj(command)); }
  void option(const char* name, const std::string& value) {
    if (!value.empty()) {
      add(name, make_obj(value));
    }
  }
  // Appends the pair even when the value is empty. It serves values that are not strings, or that
  // have no empty state meaning "not given".
  void add(const char* name, Obj value) {
    words_.push_back(make_obj(name));
    words_.push_back(std::move(value));
  }
  std::string call(Interp& interp) const { return interp.call_objv(words_).str(); }

 private:
  std::vector<Obj> words_;
};

void add_file_options(Words& words, const FileDialogOptions& options) {
  words.option("-title", options.title);
  // With no file types the option is dropped altogether, since it is a list and the empty check in
  // option covers strings only.
  if (!options.file_types.empty()) {
    std::vector<Obj> types;
    for (const FileType& type : options.file_types) {
      std::vector<Obj> patterns;
      for (const std::string& pattern : type.patterns) {
        patterns.push_back(make_obj(pattern));
      }
      // Each type is a two-element list whose second element is itself a list. The label "Image
      // files" with *.png and *.jpg becomes {Image files} {*.png *.jpg}, so a label with spaces
      // remains one element.
      types.push_back(make_list(type.label, make_list(patterns)));
    }
    words.add("-filetypes", make_list(types));
  }
  words.option("-initialdir", options.initial_dir);
  words.option("-initialfile", options.initial_file);
  words.option("-defaultextension", options.default_extension);
  words.option("-parent", options.parent);
}

std::optional<std::string> chosen(std::string path) {
  // The dialog commands report a cancel as an empty string, not as an error. For ask_text this
  // means that OK on an empty entry gives nullopt too, just like Cancel.
  if (path.empty()) {
    return std::nullopt;
  }
  return path;
}

}  // namespace

std::string message_box(Interp& interp, const MessageBoxOptions& options) {
  Words words("tk_messageBox");
  // Icon and type are passed on every call, as an enum always holds a value; the strings below are
  // left out when empty.
  words.add("-icon", make_obj(icon_name(options.icon)));
  words.add("-type", make_obj(buttons_name(options.buttons)));
  words.option("-title", options.title);
  words.option("-message", options.message);
  words.option("-detail", options.detail);
  words.option("-parent", options.parent);
  words.option("-default", options.default_button);
  return words.call(interp);
}

std::string message_box(Interp& interp, MessageIcon icon, std::string_view title,
                        std::string_view message, std::string_view parent) {
  // The button set keeps its default of a single OK. An empty parent stays an empty string here
  // and is then left out by the other overload.
  MessageBoxOptions options;
  options.icon = icon;
  options.title = std::string(title);
  options.message = std::string(message);
  options.parent = std::string(parent);
  return message_box(interp, options);
}

std::optional<std::string> get_open_file(Interp& interp, const FileDialogOptions& options) {
  Words words("tk_getOpenFile");
  add_file_options(words, options);
  return chosen(words.call(interp));
}

std::optional<std::string> get_save_file(Interp& interp, const FileDialogOptions& options) {
  Words words("tk_getSaveFile");
  add_file_options(words, options);
  return chosen(words.call(interp));
}

namespace {

// The dialogs as procs: titles, messages, texts and file names only ever travel as Tcl values,
// and the commands they call back are lists.
constexpr const char* kAskText = R"tcl(
proc ::glimmora_askText {args} {
  array set opt {-title "" -message "" -initial "" -parent . -validate ""}
  array set opt $args
  set w .glimmora_askText
  catch {destroy $w}
  toplevel $w
  wm withdraw $w
  wm title $w $opt(-title)
  wm transient $w $opt(-parent)
  set ::glimmora_askText_value $opt(-initial)
  set ::glimmora_askText_done ""
  ttk::frame $w.f -padding 12
  ttk::label $w.f.message -text $opt(-message)
  ttk::entry $w.f.entry -textvariable ::glimmora_askText_value -width 36
  ttk::label $w.f.problem -text "" -foreground #ff8080 -wraplength 320
  ttk::frame $w.f.buttons
  ttk::button $w.f.buttons.ok -text OK -command {set ::glimmora_askText_done ok}
  ttk::button $w.f.buttons.cancel -text Cancel -command {set ::glimmora_askText_done cancel}
  pack $w.f -fill both -expand 1
  pack $w.f.message -anchor w
  pack $w.f.entry -fill x -pady {8 2}
  pack $w.f.problem -anchor w -fill x -pady {0 6}
  pack $w.f.buttons -anchor e
  pack $w.f.buttons.cancel $w.f.buttons.ok -side right -padx 4
  bind $w <Return> {set ::glimmora_askText_done ok}
  bind $w <Escape> {set ::glimmora_askText_done cancel}
  wm protocol $w WM_DELETE_WINDOW {set ::glimmora_askText_done cancel}
  ::tk::PlaceWindow $w widget $opt(-parent)
  $w.f.entry selection range 0 end
  focus $w.f.entry
  catch {grab $w}
  while 1 {
    # (An answer may have come already, while the dialog was being placed.)
    if {$::glimmora_askText_done eq ""} {
      vwait ::glimmora_askText_done
    }
    if {$::glimmora_askText_done ne "ok" || $opt(-validate) eq ""} break
    # A refused text is said so in the dialog, which stays open for another try.
    set problem [{*}$opt(-validate) $::glimmora_askText_value]
    if {$problem eq ""} break
    $w.f.problem configure -text $problem
    $w.f.entry selection range 0 end
    focus $w.f.entry
    set ::glimmora_askText_done ""
  }
  set result [expr {$::glimmora_askText_done eq "ok" ? $::glimmora_askText_value : ""}]
  destroy $w
  return $result
}
)tcl";

// Arguments override the defaults in opt, so an option the C++ side left out still has a value.
// The file names go in before the text widget is disabled, because a disabled text ignores
// inserts. Closing works only through the done variable: Close, Return, Escape and the window
// manager all set it, while Open Folder just runs its command and leaves the dialog open. The
// variable is tested before vwait because placing the window can process events; an answer that
// came then would otherwise leave vwait waiting for a second one.
constexpr const char* kShowFiles = R"tcl(
proc ::glimmora_showFiles {args} {
  array set opt {-title "" -message "" -files {} -parent . -opencommand ""}
  array set opt $args
  set w .glimmora_showFiles
  catch {destroy $w}
  toplevel $w
  wm withdraw $w
  wm title $w $opt(-title)
  wm transient $w $opt(-parent)
  set ::glimmora_showFiles_done ""
  ttk::frame $w.f -padding 12
  ttk::label $w.f.message -text $opt(-message) -wraplength 480 -justify left
  ttk::frame $w.f.list
  text $w.f.list.text -height 8 -width 60 -wrap none -relief flat -borderwidth 0 \
      -background #1a1a2e -foreground #e0e0ff -highlightthickness 0 \
      -selectbackground #00b4ff -selectforeground #000000 \
      -yscrollcommand [list $w.f.list.scroll set]
  ttk::scrollbar $w.f.list.scroll -orient vertical -command [list $w.f.list.text yview]
  $w.f.list.text insert end [join $opt(-files) \n]
  $w.f.list.text configure -state disabled
  ttk::frame $w.f.buttons
  ttk::button $w.f.buttons.close -text Close -command {set ::glimmora_showFiles_done close}
  pack $w.f -fill both -expand 1
  pack $w.f.message -anchor w -fill x
  pack $w.f.list -fill both -expand 1 -pady 8
  pack $w.f.list.scroll -side right -fill y
  pack $w.f.list.text -side left -fill both -expand 1
  pack $w.f.buttons -anchor e
  pack $w.f.buttons.close -side right -padx 4
  if {$opt(-opencommand) ne ""} {
    ttk::button $w.f.buttons.open -text "Open Folder" -command $opt(-opencommand)
    pack $w.f.buttons.open -side right -padx 4
  }
  bind $w <Return> {set ::glimmora_showFiles_done close}
  bind $w <Escape> {set ::glimmora_showFiles_done close}
  wm protocol $w WM_DELETE_WINDOW {set ::glimmora_showFiles_done close}
  ::tk::PlaceWindow $w widget $opt(-parent)
  focus $w.f.buttons.close
  catch {grab $w}
  if {$::glimmora_showFiles_done eq ""} {
    vwait ::glimmora_showFiles_done
  }
  destroy $w
  return ""
}
)tcl";

}  // namespace

void install_ask_text(Interp& interp) {
  // The lookup returns an empty list when there is no such command. The leading :: makes it look
  // in the global namespace, where the proc is defined. The two dialogs are tested separately, so
  // replacing one still installs the other, and a repeated call changes nothing.
  if (interp.call("info", "commands", std::string("::") + ASK_TEXT_COMMAND).str().empty()) {
    interp.eval(kAskText);
  }
  if (interp.call("info", "commands", std::string("::") + SHOW_FILES_COMMAND).str().empty()) {
    interp.eval(kShowFiles);
  }
}

std::optional<std::string> ask_text(Interp& interp, const AskTextOptions& options) {
  Words words(ASK_TEXT_COMMAND);
  words.option("-title", options.title);
  words.option("-message", options.message);
  words.option("-initial", options.initial);
  words.option("-parent", options.parent);
  if (options.validate) {
    // The proc expands this script into words and appends the entered text as one more word, so
    // validate gets the text as its last argument. The Command is called while the dialog is open
    // and must therefore live until the call below returns.
    words.add("-validate", options.validate->script());
  }
  return chosen(words.call(interp));
}

void show_files(Interp& interp, const ShowFilesOptions& options) {
  Words words(SHOW_FILES_COMMAND);
  words.option("-title", options.title);
  words.option("-message", options.message);
  std::vector<Obj> files;
  for (const std::string& file : options.files) {
    files.push_back(make_obj(file));
  }
  // Passed even when there are no files; an empty list simply gives an empty text area.
  words.add("-files", make_list(files));
  words.option("-parent", options.parent);
  if (options.open_command) {
    // The button runs this script while the dialog waits, possibly several times, so open_command
    // must outlive the call below.
    words.add("-opencommand", options.open_command->script());
  }
  words.call(interp);
}

std::optional<std::string> choose_directory(Interp& interp, const DirectoryDialogOptions& options) {
  Words words("tk_chooseDirectory");
  words.option("-title", options.title);
  words.option("-initialdir", options.initial_dir);
  words.option("-parent", options.parent);
  if (options.must_exist) {
    // Sent only when true; otherwise Tk's own default holds, which accepts a directory that does
    // not exist.
    words.add("-mustexist", make_obj(true));
  }
  return chosen(words.call(interp));
}

}  // namespace tk
