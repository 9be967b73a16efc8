// The menu bar, the keyboard shortcuts and the states that menu entries share with buttons.
#include <cctype>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "glimmora/UIstyle.h"
#include "glimmora/glimmora_app.h"

namespace glimmora {

namespace {

// The licence box: the program and its version, the copyright, the licence and the warranty.
std::string license_text() {
  return std::string("Glimmora ") + GLIMMORA_VERSION +
         "\nCopyright © 2026 Quenwick\n\n"
         "Glimmora is free software: you can redistribute it and/or modify it under the terms of "
         "the GNU General Public License as published by the Free Software Foundation, either "
         "version 3 of the License, or (at your option) any later version.\n\n"
         "This program is distributed in the hope that it will be useful, but WITHOUT ANY "
         "WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A "
         "PARTICULAR PURPOSE. See the GNU General Public License for more details.";
}

// A command reachable by a Control-key shortcut. `button` is the widget whose state it follows
// (the File menu entry is enabled exactly when that button is); Quit follows none.
struct ShortcutCommand {
  const char* label;
  const char* accelerator;
  char key;  // a lower-case letter or digit
  std::string WindowWidgets::*button;
  void (GlimmoraApp::*handler)();
};

// The File menu, in menu order. Ctrl+O and Ctrl+E double as entry bindings of the toolkit (open
// line, end of line); the window has no text field where those would be wanted.
const ShortcutCommand FILE_COMMANDS[] = {
    {"Open…", "Ctrl+O", 'o', &WindowWidgets::browse_btn, &GlimmoraApp::_browse_image},
    {"Make Icon", "Ctrl+M", 'm', &WindowWidgets::make_btn, &GlimmoraApp::_make_icon},
    {"Save Single…", "Ctrl+S", 's', &WindowWidgets::save_btn, &GlimmoraApp::_save_image},
    {"Export All Sizes", "Ctrl+E", 'e', &WindowWidgets::all_sizes_btn,
     &GlimmoraApp::_save_all_sizes},
    {"Quit", "Ctrl+Q", 'q', nullptr, &GlimmoraApp::_on_close},
};

// The transforms, which invoke their buttons. Their keys are left free by every text binding of
// Tk (Control with a, b, c, d, e, f, h, i, k, n, o, p, t, v, w, x, y, z, / and \ edit text).
const ShortcutCommand TRANSFORM_COMMANDS[] = {
    {"Rotate 90°", "Ctrl+R", 'r', &WindowWidgets::rotate_btn, &GlimmoraApp::_rotate_image},
    {"Flip horizontally", "Ctrl+L", 'l', &WindowWidgets::flip_h_btn,
     &GlimmoraApp::_flip_horizontal},
    {"Flip vertically", "Ctrl+U", 'u', &WindowWidgets::flip_v_btn, &GlimmoraApp::_flip_vertical},
    {"Reset to original", "Ctrl+0", '0', &WindowWidgets::reset_btn, &GlimmoraApp::_reset_image},
};

// The Edit menu's commands, enabled while there is a region choice to take back or put back.
// Ctrl+Z arrives as "Z" with Caps Lock on and Shift off, and Ctrl+Shift+Z as "z" with both on.
struct EditCommand {
  const char* label;
  const char* accelerator;
  const char* sequences[2];
  void (GlimmoraApp::*handler)();
};
const EditCommand EDIT_COMMANDS[] = {
    {GlimmoraApp::UNDO_LABEL,
     "Ctrl+Z",
     {"<Control-Key-z>", "<Control-Key-Z>"},
     &GlimmoraApp::undo_choice},
    {GlimmoraApp::REDO_LABEL,
     "Ctrl+Shift+Z",
     {"<Control-Shift-Key-Z>", "<Control-Shift-Key-z>"},
     &GlimmoraApp::redo_choice},
};

// The event sequences of a shortcut key: with Caps Lock on, X reports the upper-case keysym.
std::vector<std::string> control_sequences(char key) {
  std::vector<std::string> sequences{std::string("<Control-Key-") + key + ">"};
  if (std::islower(static_cast<unsigned char>(key))) {
    sequences.push_back(std::string("<Control-Key-") +
                        static_cast<char>(std::toupper(static_cast<unsigned char>(key))) + ">");
  }
  return sequences;
}

}  // namespace

void GlimmoraApp::build_menu() {
  menubar = ".menubar";
  file_menu = child_path(menubar, "file");
  help_menu = child_path(menubar, "help");
  root.call("menu", menubar, "-tearoff", 0);
  root.call(".", "configure", "-menu", menubar);

  root.call("menu", file_menu, "-tearoff", 0);
  root.call(menubar, "add", "cascade", "-label", "File", "-underline", 0, "-menu", file_menu);
  for (const ShortcutCommand& entry : FILE_COMMANDS) {
    if (entry.button == nullptr) {
      root.call(file_menu, "add", "separator");
    }
    commands_.push_back(command(entry.handler));
    const std::string state =
        entry.button == nullptr ? "normal" : root.call(this->*entry.button, "cget", "-state").str();
    root.call(file_menu, "add", "command", "-label", entry.label, "-accelerator", entry.accelerator,
              "-command", commands_.back().script(), "-state", state);
    if (entry.button == &WindowWidgets::all_sizes_btn) {
      build_icon_set_menu(state);
    }
  }

  build_edit_menu();

  root.call("menu", help_menu, "-tearoff", 0);
  root.call(menubar, "add", "cascade", "-label", "Help", "-underline", 0, "-menu", help_menu);
  commands_.push_back(command(&GlimmoraApp::_show_license));
  root.call(help_menu, "add", "command", "-label", "License & Disclaimer", "-command",
            commands_.back().script());
  commands_.push_back(command(&GlimmoraApp::show_shortcuts));
  root.call(help_menu, "add", "command", "-label", "Keyboard Shortcuts", "-command",
            commands_.back().script());
}

void GlimmoraApp::build_icon_set_menu(const std::string& state) {
  icon_set_menu = child_path(file_menu, "iconset");
  root.call("menu", icon_set_menu, "-tearoff", 0);
  for (const imaging::IconSet set : imaging::ALL_ICON_SETS) {
    commands_.push_back(root.create_command([this, set](tk::CommandArgs) {
      export_icon_sets({set});
      return tk::Obj();
    }));
    // Each asks for a folder and a name first.
    root.call(icon_set_menu, "add", "command", "-label", std::string(icon_set_label(set)) + "…",
              "-command", commands_.back().script());
  }
  commands_.push_back(root.create_command([this](tk::CommandArgs) {
    export_icon_sets({std::begin(imaging::ALL_ICON_SETS), std::end(imaging::ALL_ICON_SETS)});
    return tk::Obj();
  }));
  root.call(icon_set_menu, "add", "command", "-label", "All…", "-command",
            commands_.back().script());
  root.call(file_menu, "add", "cascade", "-label", ICON_SET_MENU_LABEL, "-menu", icon_set_menu,
            "-state", state);
}

void GlimmoraApp::build_edit_menu() {
  edit_menu = child_path(menubar, "edit");
  root.call("menu", edit_menu, "-tearoff", 0);
  root.call(menubar, "add", "cascade", "-label", "Edit", "-underline", 0, "-menu", edit_menu);
  for (const EditCommand& entry : EDIT_COMMANDS) {
    commands_.push_back(command(entry.handler));
    root.call(edit_menu, "add", "command", "-label", entry.label, "-accelerator", entry.accelerator,
              "-command", commands_.back().script(), "-state", "disabled");
  }
}

void GlimmoraApp::update_edit_menu() {
  if (edit_menu.empty()) {
    return;
  }
  const bool enabled[] = {processor_.can_undo_click(), processor_.can_redo_click()};
  for (std::size_t i = 0; i < std::size(EDIT_COMMANDS); ++i) {
    root.call(edit_menu, "entryconfigure", root.call(edit_menu, "index", EDIT_COMMANDS[i].label),
              "-state", enabled[i] ? "normal" : "disabled");
  }
}

void GlimmoraApp::bind_shortcuts() {
  // A File shortcut invokes its menu entry and a transform shortcut its button: neither does
  // anything while disabled, so a shortcut is available exactly when its control is.
  for (const ShortcutCommand& entry : FILE_COMMANDS) {
    const tk::Obj label = tk::make_obj(entry.label);
    commands_.push_back(root.create_command([this, label](tk::CommandArgs) {
      root.call(file_menu, "invoke", root.call(file_menu, "index", label));
      return tk::Obj();
    }));
    for (const std::string& sequence : control_sequences(entry.key)) {
      root.bind(".", sequence, commands_.back());
    }
  }
  // Undo and Redo invoke their menu entries likewise.
  for (const EditCommand& entry : EDIT_COMMANDS) {
    const tk::Obj label = tk::make_obj(entry.label);
    commands_.push_back(root.create_command([this, label](tk::CommandArgs) {
      root.call(edit_menu, "invoke", root.call(edit_menu, "index", label));
      return tk::Obj();
    }));
    for (const char* sequence : entry.sequences) {
      root.bind(".", sequence, commands_.back());
    }
  }
  for (const ShortcutCommand& entry : TRANSFORM_COMMANDS) {
    const std::string button = this->*entry.button;
    commands_.push_back(root.create_command([this, button](tk::CommandArgs) {
      root.call(button, "invoke");
      return tk::Obj();
    }));
    for (const std::string& sequence : control_sequences(entry.key)) {
      root.bind(".", sequence, commands_.back());
    }
  }
}

void GlimmoraApp::set_state(const std::string& widget, const char* state) {
  root.call(widget, "configure", "-state", state);
  if (file_menu.empty()) {
    return;  // the menu is built after the buttons and takes their states then
  }
  for (const ShortcutCommand& entry : FILE_COMMANDS) {
    if (entry.button != nullptr && this->*entry.button == widget) {
      root.call(file_menu, "entryconfigure", root.call(file_menu, "index", entry.label), "-state",
                state);
    }
  }
  if (widget == all_sizes_btn) {
    // The icon sets are exported from the same icon: available exactly when Export All Sizes is.
    root.call(file_menu, "entryconfigure", root.call(file_menu, "index", ICON_SET_MENU_LABEL),
              "-state", state);
  }
}

void GlimmoraApp::_show_license() {
  info_box("License & Agreement", license_text());
}

void GlimmoraApp::show_shortcuts() {
  std::string text;
  auto list = [&text](std::span<const ShortcutCommand> commands) {
    for (const ShortcutCommand& entry : commands) {
      text += std::string(entry.accelerator) + "    " + entry.label + "\n";
    }
  };
  list(FILE_COMMANDS);
  for (const EditCommand& entry : EDIT_COMMANDS) {
    text += std::string(entry.accelerator) + "    " + entry.label + "\n";
  }
  list(TRANSFORM_COMMANDS);
  text.pop_back();
  info_box("Keyboard Shortcuts", text);
}

}  // namespace glimmora
