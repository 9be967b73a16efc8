/*
 * Builds setup's single window and turns its buttons into calls of the installation procedure. The
 * constructor sizes the main window, sets the styles and packs the widgets from top to bottom;
 * run() then hands control to the event loop, and from there on the code runs as widget commands.
 * Two Tcl variables carry the state between widgets and handlers: whether the agreement is
 * accepted, and the target folder. The install handler copies the target and the settings into an
 * InstallRequest and reports what install() returns or throws in a message box. The loop is ended
 * from here by a denial or a successful installation, while a failed one leaves the window open
 * for another try.
 */
#include "setup/installer_window.h"

#include <exception>
#include <iterator>
#include <utility>

#include "tk/style.h"

namespace glimmora::setup {

namespace {

// Neighbouring literals without a comma between them join into one, so the whole disclaimer is a
// single entry that the text widget wraps at words. A comma added inside it would break the line
// there.
constexpr const char* AGREEMENT_LINES[] = {
    "GNU GENERAL PUBLIC LICENSE",
    "Version 3, 29 June 2007",
    "",
    "Copyright (C) 2026 Quenwick \xe2\x80\x94 https://glimmora.quenwick.dev",
    "",
    "TERMS AND CONDITIONS:",
    "",
    "",
    "",
    "",
    "LIABILITY DISCLAIMER:",
    "THE PROGRAM IS PROVIDED \"AS IS\". BY INSTALLING THIS APPLICATION, YOU AGREE THAT THE "
    "COPYRIGHT HOLDERS AND DISTRIBUTORS SHALL NOT BE LIABLE FOR ANY DAMAGES, DATA LOSS, OR SYSTEM "
    "FAILURES ARISING FROM THE USE OF THIS SOFTWARE.",
};

namespace p = palette;

// A Tk font description: {Courier 10} without a weight, {Helvetica 18 bold} with one. Tk reads a
// positive size as points, so the text follows the display's scaling.
tk::Obj font(const char* family, int size, const char* weight = nullptr) {
  return weight ? tk::make_list(family, size, weight) : tk::make_list(family, size);
}

// A Tk padding pair such as {2 0}.
tk::Obj pad(int before, int after) {
  return tk::make_list(before, after);
}

}  // namespace

std::string agreement_text() {
  std::string text;
  for (std::size_t i = 0; i < std::size(AGREEMENT_LINES); ++i) {
    // The newline goes before each entry but the first, so the text has none at its end; an empty
    // entry becomes a blank line.
    if (i > 0)
      text += '\n';
    text += AGREEMENT_LINES[i];
  }
  return text;
}

// Members are initialised in the order of their declaration, and install_path_var is declared
// before settings_: settings.home is therefore read before the settings are moved away. Declaring
// settings_ first would leave a moved-from home here. With the home /home/user the field starts as
// /home/user/Glimmora.
GlimmoraInstaller::GlimmoraInstaller(tk::Interp& interp, InstallerSettings settings)
    : accepted_var(interp, {}, false),
      install_path_var(interp, {}, (settings.home / DEFAULT_FOLDER_NAME).string()),
      interp_(interp),
      settings_(std::move(settings)) {
  interp_.call("wm", "title", ".", TITLE);
  // The sizes are for 96 dpi; on a denser screen the fonts grow and so does the window.
  const double scale = tk::display_scale(interp_);
  interp_.call("wm", "geometry", ".", tk::scaled_geometry(interp_, 640, 520, scale));
  interp_.call("wm", "minsize", ".", tk::scaled(600, scale), tk::scaled(480, scale));
  // tk::PlaceWindow centres by the window's requested size, which is Tk's 200 x 200 until the
  // content is packed: request the real size so that the window lands in the centre.
  interp_.call(".", "configure", "-background", BG_DARK, "-width", tk::scaled(640, scale),
               "-height", tk::scaled(520, scale));
  interp_.call("tk::PlaceWindow", ".", "center");

  _configure_styles();
  _build_ui();
}

// The lambda keeps `this`, so the installer must stay at its address for as long as the
// interpreter can run the script. The command itself is stored in commands_, which keeps it for
// the installer's lifetime.
tk::Obj GlimmoraInstaller::handler_script(void (GlimmoraInstaller::*handler)()) {
  commands_.push_back(interp_.create_command([this, handler](tk::CommandArgs) {
    (this->*handler)();
    return tk::Obj();
  }));
  return commands_.back().script();
}

void GlimmoraInstaller::run() {
  interp_.run();
}

void GlimmoraInstaller::_configure_styles() {
  // ttk keeps style settings per theme, so the theme is chosen before the style sheet is applied.
  interp_.call("ttk::style", "theme", "use", "clam");
  tk::apply_style_sheet(interp_, style_sheet(SETUP_LOOK));
}

void GlimmoraInstaller::_build_ui() {
  // Header.
  interp_.call("ttk::frame", HEADER);
  interp_.call("pack", HEADER, "-fill", "x", "-padx", 20, "-pady", 15);
  interp_.call("ttk::label", HEADER_TITLE, "-text", "Glimmora Setup Pipeline", "-style",
               "Header.TLabel", "-font", font("Helvetica", 18, "bold"));
  interp_.call("pack", HEADER_TITLE, "-anchor", "w");
  interp_.call("ttk::label", HEADER_SUBTITLE, "-text", "", "-foreground", p::TEXT_SECONDARY);
  interp_.call("pack", HEADER_SUBTITLE, "-anchor", "w", "-pady", pad(2, 0));

  // The agreement, read-only, with its scroll bar.
  interp_.call("ttk::frame", PANEL, "-style", "Panel.TFrame");
  interp_.call("pack", PANEL, "-fill", "both", "-expand", 1, "-padx", 20, "-pady", 5);
  // The scroll bar and the text refer to each other: the bar moves the text through yview, and the
  // text reports its position through set. Naming the text before it exists is fine, as Tk runs
  // the command only when the bar is used.
  interp_.call("ttk::scrollbar", SCROLLBAR, "-orient", "vertical", "-command",
               tk::make_list(AGREEMENT, "yview"));
  // pack hands out space in the order of the calls: the bar takes its strip on the right first,
  // and the expanding text gets the rest.
  interp_.call("pack", SCROLLBAR, "-side", "right", "-fill", "y");
  // A modest requested size: the text expands into the free space, and the form and the buttons
  // packed after it stay visible down to the minimum window size.
  interp_.call("text", AGREEMENT, "-width", 60, "-height", 8, "-wrap", "word", "-background",
               p::FIELD_BG, "-foreground", TEXT_PRIMARY, "-insertbackground", TEXT_PRIMARY, "-font",
               font("Courier", 10), "-padx", 10, "-pady", 10, "-relief", "flat", "-yscrollcommand",
               tk::make_list(SCROLLBAR, "set"));
  interp_.call("pack", AGREEMENT, "-fill", "both", "-expand", 1);
  interp_.call(AGREEMENT, "insert", "1.0", agreement_text());
  // Only after the insertion: a disabled text widget ignores inserts, from the program as well as
  // from the user.
  interp_.call(AGREEMENT, "configure", "-state", "disabled");

  // Acceptance and target folder.
  interp_.call("ttk::frame", FORM);
  interp_.call("pack", FORM, "-fill", "x", "-padx", 20, "-pady", 15);
  // Tk updates the variable before it runs the command, so _toggle_action_state reads the new
  // value.
  interp_.call("ttk::checkbutton", CHECK, "-text",
               "I accept the terms of the Agreement and Disclaimer", "-variable",
               accepted_var.name(), "-command",
               handler_script(&GlimmoraInstaller::_toggle_action_state));
  interp_.call("pack", CHECK, "-anchor", "w", "-pady", pad(0, 10));
  interp_.call("ttk::frame", TARGET_ROW);
  interp_.call("pack", TARGET_ROW, "-fill", "x", "-pady", pad(4, 0));
  // Entry, browse and install button start disabled to match accepted_var, which starts false; the
  // command of the check button runs only on a click. The entry shows install_path_var, so a
  // folder set by _browse_location appears without further work.
  interp_.call("ttk::entry", ENTRY, "-textvariable", install_path_var.name(), "-state", "disabled");
  interp_.call("pack", ENTRY, "-side", "left", "-fill", "x", "-expand", 1, "-padx", pad(0, 10));
  interp_.call("ttk::button", BROWSE, "-text", "\xf0\x9f\x93\x81 Browse", "-state", "disabled",
               "-command", handler_script(&GlimmoraInstaller::_browse_location));
  interp_.call("pack", BROWSE, "-side", "right");

  // Actions.
  interp_.call("ttk::frame", ACTIONS);
  interp_.call("pack", ACTIONS, "-fill", "x", "-padx", 20, "-pady", pad(0, 20));
  interp_.call("ttk::button", INSTALL, "-text", "\xf0\x9f\x9a\x80 Install Application", "-style",
               "Accent.TButton", "-state", "disabled", "-command",
               handler_script(&GlimmoraInstaller::_execute_installation));
  interp_.call("pack", INSTALL, "-side", "right");
  // Not among the widgets that _toggle_action_state locks, so the user can leave without
  // accepting.
  interp_.call("ttk::button", DENY, "-text", "Deny & Exit", "-command",
               handler_script(&GlimmoraInstaller::_handle_denial));
  interp_.call("pack", DENY, "-side", "left");
}

void GlimmoraInstaller::_toggle_action_state() {
  const char* state = accepted_var.get() ? "normal" : "disabled";
  // A widget that must wait for the acceptance belongs in this list and has to be created disabled
  // in _build_ui.
  for (const char* widget : {ENTRY, BROWSE, INSTALL}) {
    interp_.call(widget, "configure", "-state", state);
  }
}

void GlimmoraInstaller::_browse_location() {
  tk::DirectoryDialogOptions options;
  options.initial_dir = settings_.home.string();
  options.parent = ".";
  // A cancelled dialog gives no value and leaves the target as it was. Choosing /opt sets
  // /opt/Glimmora, so the application gets a folder of its own.
  if (std::optional<std::string> chosen = tk::choose_directory(interp_, options)) {
    install_path_var.set((fs::path(*chosen) / DEFAULT_FOLDER_NAME).string());
  }
}

void GlimmoraInstaller::_handle_denial() {
  _show_message(tk::MessageIcon::info, "Installation Cancelled",
                "You have denied the user agreement. The installation process will now exit "
                "safely.");
  // The message box returns once it is dismissed; then the loop ends and run() returns to its
  // caller.
  interp_.quit();
}

void GlimmoraInstaller::_execute_installation() {
  // The button is locked without acceptance, but this method is public and can be called directly,
  // so the condition is checked again before anything is installed.
  if (!accepted_var.get()) {
    _show_message(tk::MessageIcon::warning, "Agreement Required",
                  "You must explicitly check the agreement box before proceeding with the "
                  "installation loop.");
    return;
  }
  // Built anew on each press, so a target changed after a failure is used by the next try.
  // working_dir stays empty: a relative target counts from the current folder.
  InstallRequest request;
  request.target = install_path_var.get();
  request.home = settings_.home;
  request.program_dir = settings_.program_dir;
  request.dry_run = settings_.dry_run;
  request.run_tool = settings_.run_tool;
  fs::path installed_to;
  try {
    installed_to = install(request);
  } catch (const std::exception& failure) {
    // The handler takes every std::exception, not only InstallError, so a file system error is
    // shown in the same way. Returning without quit() keeps the window open.
    _show_message(tk::MessageIcon::error, "Installation Failed", failure.what());
    return;
  }
  _show_message(tk::MessageIcon::info, "Success",
                "Glimmora successfully installed to:\n" + installed_to.string());
  interp_.quit();
}

void GlimmoraInstaller::_show_message(tk::MessageIcon icon, std::string_view title,
                                      std::string_view message) {
  tk::message_box(interp_, icon, title, message, ".");
}

}  // namespace glimmora::setup
