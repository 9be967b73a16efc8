// GlimmoraInstaller: setup's window with the agreement, the target folder and the install button.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/palette.h"
#include "setup/installation.h"
#include "tk/tk.h"

namespace glimmora::setup {

// What the installer needs to know about its surroundings; main fills it from the process.
struct InstallerSettings {
  fs::path home;         // the user's home folder
  fs::path program_dir;  // the folder that holds setup's own program file
  bool dry_run = false;  // GLIMMORA_HEADLESS_TESTING is "1"
  ToolRunner run_tool = run_tool_quietly;
};

// The text of the agreement box, one entry per line.
[[nodiscard]] std::string agreement_text();

class GlimmoraInstaller {
 public:
  static constexpr const char* BG_DARK = palette::BG_DARK;
  static constexpr const char* BG_MEDIUM = palette::BG_MEDIUM;
  static constexpr const char* ACCENT = palette::ACCENT;
  static constexpr const char* TEXT_PRIMARY = palette::TEXT_PRIMARY;

  static constexpr const char* TITLE = "Glimmora - Linux System Setup";

  // Widget paths.
  static constexpr const char* HEADER = ".header";
  static constexpr const char* HEADER_TITLE = ".header.title";
  static constexpr const char* HEADER_SUBTITLE = ".header.subtitle";
  static constexpr const char* PANEL = ".panel";
  static constexpr const char* SCROLLBAR = ".panel.scroll";
  static constexpr const char* AGREEMENT = ".panel.text";
  static constexpr const char* FORM = ".form";
  static constexpr const char* CHECK = ".form.chk";
  static constexpr const char* TARGET_ROW = ".form.row";
  static constexpr const char* ENTRY = ".form.row.entry";
  static constexpr const char* BROWSE = ".form.row.browse";
  static constexpr const char* ACTIONS = ".actions";
  static constexpr const char* INSTALL = ".actions.install";
  static constexpr const char* DENY = ".actions.deny";

  // Builds the whole window in the main window "." of `interp`.
  GlimmoraInstaller(tk::Interp& interp, InstallerSettings settings);
  GlimmoraInstaller(const GlimmoraInstaller&) = delete;
  GlimmoraInstaller& operator=(const GlimmoraInstaller&) = delete;

  // Runs the event loop until the installer ends it or the window is closed.
  void run();

  // Command of the check button: unlocks the target entry, "📁 Browse" and the install button
  // while the agreement is accepted, locks them otherwise.
  void _toggle_action_state();
  // Command of "📁 Browse": a folder dialog from the home folder; the chosen folder joined with
  // "Glimmora" becomes the target.
  void _browse_location();
  // Command of "Deny & Exit": says that setup ends, then ends the event loop.
  void _handle_denial();
  // Command of the install button: installs, then shows "Success" and ends the loop, or shows
  // "Installation Failed" with the reason and stays open.
  void _execute_installation();

  tk::BoolVar accepted_var;
  tk::StringVar install_path_var;

 private:
  void _configure_styles();
  void _build_ui();
  // A -command script that calls `handler` on this installer.
  tk::Obj handler_script(void (GlimmoraInstaller::*handler)());
  void _show_message(tk::MessageIcon icon, std::string_view title, std::string_view message);

  tk::Interp& interp_;
  InstallerSettings settings_;
  std::vector<tk::Command> commands_;  // the Tcl commands behind the buttons
};

}  // namespace glimmora::setup
