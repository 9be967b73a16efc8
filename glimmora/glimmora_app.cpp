#include "glimmora/glimmora_app.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <span>
#include <system_error>
#include <utility>

#include "glimmora/UIstyle.h"
#include "glimmora/drop_data.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "glimmora/imaging/preview.h"
#include "glimmora/version.h"

namespace glimmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* LICENSE_NOTICE = "Glimmora — Copyright © 2026 Quenwick";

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

// The event sequences of a shortcut key: with Caps Lock on, X reports the upper-case keysym.
std::vector<std::string> control_sequences(char key) {
  std::vector<std::string> sequences{std::string("<Control-Key-") + key + ">"};
  if (std::islower(static_cast<unsigned char>(key))) {
    sequences.push_back(std::string("<Control-Key-") +
                        static_cast<char>(std::toupper(static_cast<unsigned char>(key))) + ">");
  }
  return sequences;
}

// True when `a` and `b` are the same pixels (a copy of the same stored image).
bool same_image(const imaging::Image& a, const imaging::Image& b) {
  return a.buffer() == b.buffer() && a.width() == b.width() && a.height() == b.height() &&
         a.stride() == b.stride() && (a.empty() || a.pixel(0, 0) == b.pixel(0, 0));
}

// The user's pictures folder as `xdg-user-dir PICTURES` names it, when that folder exists.
std::optional<std::string> pictures_folder() {
  // A fixed command line: nothing from outside goes into it.
  FILE* pipe = popen("xdg-user-dir PICTURES 2>/dev/null", "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    out += buffer;
  }
  const int status = pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
    out.pop_back();
  }
  std::error_code error;
  if (status != 0 || out.empty() || !fs::is_directory(out, error)) {
    return std::nullopt;
  }
  return out;
}

std::string rounded_half_even(double value) {
  // nearbyint rounds in the current mode, which is round-half-to-even unless changed.
  const double rounded = std::nearbyint(value);
  return std::to_string(static_cast<long long>(rounded));
}

}  // namespace

bool TkErrorBox::show_error_box(const std::string& title, const std::string& text) {
  if (!interp_.on_ui_thread() || !interp_.has_main_window()) {
    return false;
  }
  try {
    tk::message_box(interp_, tk::MessageIcon::error, title, text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TkErrorBox::show_dropped_report(const std::string& line) {
  if (set_status_ && interp_.on_ui_thread() && interp_.has_main_window()) {
    set_status_(line);
  }
}

GlimmoraApp::GlimmoraApp(tk::Interp& root_interp, AppServices services)
    : root(root_interp),
      errors_(*services.errors),
      processor_(*services.processor),
      error_box_(root_interp) {
  // The error box points into this object: take it out again when the constructor fails
  // half-way, as the destructor does.
  try {
    // The main window comes with the interpreter; give it its title, size and colour.
    // The sizes are for 96 dpi; on a denser screen the fonts grow and so does the window.
    root.call("wm", "title", ".", "Glimmora");
    scale_ = tk::display_scale(root);
    root.call("wm", "geometry", ".", tk::scaled_geometry(root, WIDTH, HEIGHT, scale_));
    root.call("wm", "minsize", ".", tk::scaled(MIN_WIDTH, scale_), tk::scaled(MIN_HEIGHT, scale_));
    root.call(".", "configure", "-background", AppStyle::BG_DARK);
    style.apply_styles(root);
    setup_global_error_handling();
    set_window_icon(services.resource_dir);
    // The animations, then the task queue that the commands schedule on.
    anim = init_animations(root);
    if (services.own_task_queue) {
      own_queue_ = std::make_unique<TaskQueue>(root.poster(), errors_);
      task_queue_ = own_queue_.get();
    } else {
      task_queue_ = &init_queue_handler(root);
    }
    // The loading bar belongs to the main window, not to the left panel.
    loading = create_loading_bar(root, ".");
    // The three settings and the status line.
    preview_logic.reset();
    crop_var = std::make_unique<tk::DoubleVar>(root, "", 0.0);
    size_mode_var = std::make_unique<tk::StringVar>(root, "", "Desktop Icon");
    tolerance_var = std::make_unique<tk::DoubleVar>(root, "", 42.0);
    keep_inner_white_var = std::make_unique<tk::BoolVar>(root, "", false);
    smooth_edges_var = std::make_unique<tk::BoolVar>(root, "", false);
    status_var = std::make_unique<tk::StringVar>(root, "", READY_STATUS);
    error_box_.set_status_line([this](const std::string& line) { status_var->set(line); });
    // Layout, event bindings and drop targets; then the height the content needs.
    _build_ui();
    _bind_events();
    _setup_drag_drop();
    fit_height_to_content();
  } catch (...) {
    errors_.set_error_box(nullptr);
    throw;
  }
}

GlimmoraApp::~GlimmoraApp() {
  *alive_ = false;
  errors_.set_error_box(nullptr);
}

void GlimmoraApp::run() {
  root.run();
}

void GlimmoraApp::setup_global_error_handling() {
  // Failures that reach the top level are reported by the entry point through this box; failures
  // in event handlers go to Tk's background error report and the loop goes on.
  errors_.set_error_box(&error_box_);
}

void GlimmoraApp::fit_height_to_content() {
  // With Helvetica replaced by a wider and taller font (DejaVu Sans on most Linux desktops) the
  // left panel may need more than 700 pixels, and the status line at its bottom would get no
  // room: then the window grows just enough. The height is measured with the save buttons in the
  // larger accent style that a pulse leaves them in, and with the longest status text wrapped to
  // its lines, so the status line stays visible after the first icon and with every message.
  // On a screen too low for that the window stays within what the desktop's panels and the menu
  // bar leave (768 - 60 - the menu bar on a common laptop screen at 96 dpi).
  wrap_status_line();
  root.call(save_btn, "configure", "-style", "Accent.TButton");
  status_var->set(tolerance_status(200));  // the longest status text
  root.call("update", "idletasks");
  const long long needed = tk::to_int(root.raw(), root.call("winfo", "reqheight", ".").get());
  root.call(save_btn, "configure", "-style", "");
  status_var->set(READY_STATUS);
  const long long screen = tk::to_int(root.raw(), root.call("winfo", "screenheight", ".").get());
  const long long room = screen - tk::scaled(SCREEN_MARGIN, scale_) - menu_bar_height();
  const long long standard = tk::scaled(HEIGHT, scale_);
  const long long height = std::max(1LL, std::min(std::max(needed, standard), room));
  if (height != standard) {
    const std::string geometry = tk::scaled_geometry(root, WIDTH, HEIGHT, scale_);
    root.call("wm", "geometry", ".",
              geometry.substr(0, geometry.find('x')) + "x" + std::to_string(height));
  }
}

long long GlimmoraApp::menu_bar_height() {
  // On X11 Tk shows a copy of the menu bar ("." followed by "#" and the menu's name) above the
  // main window, outside the main window's own height.
  const std::string shown = ".#" + menubar.substr(1);
  if (tk::to_int(root.raw(), root.call("winfo", "exists", shown).get()) == 0) {
    return 0;
  }
  return tk::to_int(root.raw(), root.call("winfo", "reqheight", shown).get());
}

void GlimmoraApp::wrap_status_line() {
  // A long status text wraps within the panel's width instead of widening the panel (which
  // would take the room from the preview): the width is that of the widest other control, as
  // laid out (so after the geometry has been computed), less the label's own border and padding
  // around its text.
  root.call(status_label, "configure", "-wraplength", 0);
  root.call("update", "idletasks");
  long long widest = 0;
  for (const tk::Obj& child :
       tk::list_elements(root.raw(), root.call("winfo", "children", left_panel).get())) {
    if (child.str() != status_label) {
      widest = std::max(widest,
                        tk::to_int(root.raw(), root.call("winfo", "reqwidth", child.str()).get()));
    }
  }
  std::string font = root.call(status_label, "cget", "-font").str();
  if (font.empty()) {
    font = root.call("ttk::style", "lookup", "TLabel", "-font").str();
  }
  if (font.empty()) {
    font = "TkDefaultFont";
  }
  const long long text_width =
      tk::to_int(root.raw(), root.call("font", "measure", font, status_var->get()).get());
  const long long label_width =
      tk::to_int(root.raw(), root.call("winfo", "reqwidth", status_label).get());
  const long long around_text = std::max(0LL, label_width - text_width);
  root.call(status_label, "configure", "-wraplength", std::max(1LL, widest - around_text),
            "-justify", "center");
}

void GlimmoraApp::set_window_icon(const fs::path& resource_dir) {
  try {
    const fs::path dir =
        resource_dir.empty() ? fs::read_symlink("/proc/self/exe").parent_path() : resource_dir;
    // Beside the program as in app_bundle, else where a package installation put it.
    fs::path file = dir / ICON_FILE;
    if (!fs::is_regular_file(file)) {
      file = dir / INSTALLED_ICON_FROM_BINDIR;
    }
    if (!fs::is_regular_file(file)) {
      return;
    }
    const imaging::Image icon = imaging::decode_file(file.string()).packed();
    auto photo = std::make_unique<tk::Photo>(root, icon.row(0), icon.width(), icon.height(),
                                             icon.width() * 4);
    root.call("wm", "iconphoto", ".", "-default", photo->name());
    icon_photo = std::move(photo);
  } catch (...) {
    // The window icon is optional: without it Tk's default icon stays.
  }
}

tk::Command GlimmoraApp::command(void (GlimmoraApp::*handler)()) {
  return root.create_command([this, handler](tk::CommandArgs) {
    (this->*handler)();
    return tk::Obj();
  });
}

void GlimmoraApp::_build_ui() {
  left_panel = create_panel(root, ".", "left");
  right_area = ".right";
  // The left panel's spacing is kept tight, so that the window with all its controls fits the
  // 768 pixels of a common laptop screen (with the desktop's panels and the menu bar).
  root.call(left_panel, "configure", "-padding", tk::make_list(15, 12));
  root.call("pack", left_panel, "-side", "left", "-fill", "y", "-padx", 14, "-pady", 10);
  root.call("pack", loading->frame, "-side", "top", "-fill", "x", "-pady", 4);
  root.call("ttk::frame", right_area);
  root.call("pack", right_area, "-side", "right", "-fill", "both", "-expand", 1, "-padx",
            tk::make_list(0, 14), "-pady", 14);
  build_left_panel();
  build_right_area();
  build_menu();
}

void GlimmoraApp::build_left_panel() {
  build_title_rows();
  build_browse_button();
  build_transform_grid();
  build_size_mode_box();
  build_scales();
  build_removal_options();
  build_action_buttons();
  build_status_line();
}

void GlimmoraApp::add_header(const char* name, const char* text, int before) {
  const std::string path = child_path(left_panel, name);
  root.call("ttk::label", path, "-text", text, "-style", "Header.TLabel");
  root.call("pack", path, "-anchor", "w", "-pady", tk::make_list(before, 2));
}

void GlimmoraApp::add_button(const std::string& path, const char* text,
                             void (GlimmoraApp::*handler)()) {
  commands_.push_back(command(handler));
  root.call("ttk::button", path, "-text", text, "-command", commands_.back().script());
}

void GlimmoraApp::add_scale_row(const char* name, int to, tk::DoubleVar& var, std::string& scale,
                                std::string& label, std::function<void(double)> on_change) {
  const std::string row = child_path(left_panel, name);
  root.call("ttk::frame", row);
  scale = child_path(row, "scale");
  label = child_path(row, "value");
  commands_.push_back(
      root.create_command([this, on_change = std::move(on_change)](tk::CommandArgs args) {
        on_change(args.empty() ? 0.0 : tk::to_double(root.raw(), args[0]));
        return tk::Obj();
      }));
  root.call("ttk::scale", scale, "-from", 0, "-to", to, "-orient", "horizontal", "-length", 280,
            "-variable", var.name(), "-command", commands_.back().script());
  root.call("pack", scale, "-side", "left", "-fill", "x", "-expand", 1);
  root.call("ttk::label", label, "-textvariable", var.name(), "-width", 5);
  root.call("pack", label, "-side", "right", "-padx", 6);
  root.call("pack", row, "-fill", "x", "-pady", 2);
}

void GlimmoraApp::build_title_rows() {
  title_row = anim->create_gradient_title(left_panel, "title");
  root.call("pack", title_row, "-pady", 0);
  subtitle_row = anim->create_animated_subtitle(left_panel, "subtitle");
  root.call("pack", subtitle_row, "-pady", tk::make_list(0, 10));
}

void GlimmoraApp::build_browse_button() {
  browse_btn = child_path(left_panel, "browse");
  add_button(browse_btn, "📁 Browse Image", &GlimmoraApp::_browse_image);
  root.call(browse_btn, "configure", "-style", "Accent.TButton");
  root.call("pack", browse_btn, "-fill", "x", "-pady", tk::make_list(0, 8));
}

void GlimmoraApp::build_transform_grid() {
  add_header("transform_header", "Transform Image", 4);
  const std::string grid = child_path(left_panel, "transform");
  root.call("ttk::frame", grid);
  rotate_btn = child_path(grid, "rotate");
  flip_h_btn = child_path(grid, "flip_h");
  flip_v_btn = child_path(grid, "flip_v");
  reset_btn = child_path(grid, "reset");
  struct Cell {
    const std::string& path;
    const char* text;
    void (GlimmoraApp::*handler)();
    int row, column;
  };
  const Cell cells[] = {
      {rotate_btn, "↻ Rotate 90°", &GlimmoraApp::_rotate_image, 0, 0},
      {flip_h_btn, "⇄ Flip H", &GlimmoraApp::_flip_horizontal, 0, 1},
      {flip_v_btn, "⇅ Flip V", &GlimmoraApp::_flip_vertical, 1, 0},
      {reset_btn, "⟳ Reset", &GlimmoraApp::_reset_image, 1, 1},
  };
  for (const Cell& cell : cells) {
    add_button(cell.path, cell.text, cell.handler);
    root.call("grid", cell.path, "-row", cell.row, "-column", cell.column, "-padx", 3, "-pady", 2,
              "-sticky", "ew");
  }
  root.call("grid", "columnconfigure", grid, 0, "-weight", 1);
  root.call("grid", "columnconfigure", grid, 1, "-weight", 1);
  root.call("pack", grid, "-fill", "x", "-pady", 2);
}

void GlimmoraApp::build_size_mode_box() {
  add_header("size_header", "Icon Size", 8);
  size_combo = child_path(left_panel, "size_mode");
  std::vector<tk::Obj> modes;
  for (const char* mode : SIZE_MODES) {
    modes.push_back(tk::make_obj(mode));
  }
  root.call("ttk::combobox", size_combo, "-values", tk::make_list(modes), "-state", "readonly",
            "-textvariable", size_mode_var->name());
  root.call(size_combo, "current", 1);
  root.call("pack", size_combo, "-fill", "x", "-pady", 2);
}

void GlimmoraApp::build_scales() {
  add_header("crop_header", "Crop Amount", 8);
  add_scale_row("crop", 50, *crop_var, crop_scale, crop_label,
                [this](double) { _on_crop_change(); });
  add_header("tolerance_header", "Tolerance", 8);
  add_scale_row("tolerance", 200, *tolerance_var, tolerance_scale, tolerance_label,
                [this](double value) { _on_tolerance_change(value); });
}

void GlimmoraApp::build_removal_options() {
  const std::string row = child_path(left_panel, "removal");
  root.call("ttk::frame", row, "-style", "Panel.TFrame", "-borderwidth", 0);
  keep_inner_white_check = child_path(row, "keep_inner_white");
  smooth_edges_check = child_path(row, "smooth_edges");
  struct Check {
    const std::string& path;
    const char* text;
    tk::BoolVar& var;
  };
  const Check checks[] = {
      {keep_inner_white_check, "Keep inner white", *keep_inner_white_var},
      {smooth_edges_check, "Smooth edges", *smooth_edges_var},
  };
  for (const Check& check : checks) {
    commands_.push_back(
        root.create_command([this, &check_var = check.var, text = check.text](tk::CommandArgs) {
          _on_removal_option_change(text, check_var.get());
          return tk::Obj();
        }));
    root.call("ttk::checkbutton", check.path, "-text", check.text, "-variable", check.var.name(),
              "-command", commands_.back().script());
    root.call("pack", check.path, "-side", "left", "-padx", tk::make_list(0, 12));
  }
  root.call("pack", row, "-fill", "x", "-pady", tk::make_list(4, 0));
}

void GlimmoraApp::build_action_buttons() {
  make_btn = child_path(left_panel, "make");
  add_button(make_btn, "✨ Make Icon", &GlimmoraApp::_make_icon);
  root.call(make_btn, "configure", "-style", "Accent.TButton");
  root.call("pack", make_btn, "-fill", "x", "-pady", 8);

  const std::string actions = child_path(left_panel, "actions");
  root.call("ttk::frame", actions);
  save_btn = child_path(actions, "save");
  all_sizes_btn = child_path(actions, "all_sizes");
  add_button(save_btn, "💾 Save Single", &GlimmoraApp::_save_image);
  set_state(save_btn, "disabled");
  root.call("pack", save_btn, "-side", "left", "-padx", tk::make_list(0, 6), "-fill", "x",
            "-expand", 1);
  add_button(all_sizes_btn, "💾 Export All Sizes", &GlimmoraApp::_save_all_sizes);
  set_state(all_sizes_btn, "disabled");
  root.call("pack", all_sizes_btn, "-side", "left", "-fill", "x", "-expand", 1);
  root.call("pack", actions, "-fill", "x", "-pady", 2);
}

void GlimmoraApp::build_status_line() {
  status_label = child_path(left_panel, "status");
  root.call("ttk::label", status_label, "-textvariable", status_var->name(), "-foreground",
            AppStyle::TEXT_SECONDARY);
  root.call("pack", status_label, "-pady", 6);
}

void GlimmoraApp::build_right_area() {
  const std::string header = child_path(right_area, "header");
  root.call("ttk::label", header, "-text", "Live Preview", "-style", "Header.TLabel");
  root.call("pack", header, "-anchor", "w", "-pady", tk::make_list(0, 8));

  canvas = child_path(right_area, "canvas");
  // The canvas asks for the room a made icon's preview needs; packed before the size strip and
  // the bottom row, it keeps that room when the window is too small for all three.
  root.call("canvas", canvas, "-background", palette::CANVAS_BG, "-highlightthickness", 0,
            "-height", preview_room());
  root.call("pack", canvas, "-fill", "both", "-expand", 1);
  preview_logic = std::make_unique<PreviewLogic>(root, canvas);

  // A row of fixed height, there from the start, so that nothing moves when it fills.
  size_strip_canvas = child_path(right_area, "sizes");
  size_strip = std::make_unique<SizeStrip>(root, size_strip_canvas);
  root.call("pack", size_strip_canvas, "-fill", "x", "-pady", tk::make_list(8, 0));

  const std::string bottom = child_path(right_area, "bottom");
  root.call("ttk::frame", bottom);
  root.call("pack", bottom, "-fill", "x", "-pady", 12);
  credit_label = create_subtitle(root, bottom, "credit");
  root.call("pack", credit_label, "-side", "left");
}

void GlimmoraApp::build_menu() {
  menubar = ".menubar";
  file_menu = child_path(menubar, "file");
  help_menu = child_path(menubar, "help");
  root.call("menu", menubar, "-tearoff", 0);
  root.call(".", "configure", "-menu", menubar);

  root.call("menu", file_menu, "-tearoff", 0);
  root.call(menubar, "add", "cascade", "-label", "File", "-menu", file_menu);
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

  root.call("menu", help_menu, "-tearoff", 0);
  root.call(menubar, "add", "cascade", "-label", "Help", "-menu", help_menu);
  commands_.push_back(command(&GlimmoraApp::_show_license));
  root.call(help_menu, "add", "command", "-label", "License & Disclaimer", "-command",
            commands_.back().script());
  commands_.push_back(command(&GlimmoraApp::_show_shortcuts));
  root.call(help_menu, "add", "command", "-label", "Keyboard Shortcuts", "-command",
            commands_.back().script());
}

void GlimmoraApp::build_icon_set_menu(const std::string& state) {
  icon_set_menu = child_path(file_menu, "iconset");
  root.call("menu", icon_set_menu, "-tearoff", 0);
  for (const imaging::IconSet set : imaging::ALL_ICON_SETS) {
    commands_.push_back(root.create_command([this, set](tk::CommandArgs) {
      _export_icon_sets({set});
      return tk::Obj();
    }));
    root.call(icon_set_menu, "add", "command", "-label", std::string(icon_set_label(set)),
              "-command", commands_.back().script());
  }
  commands_.push_back(root.create_command([this](tk::CommandArgs) {
    _export_icon_sets({std::begin(imaging::ALL_ICON_SETS), std::end(imaging::ALL_ICON_SETS)});
    return tk::Obj();
  }));
  root.call(icon_set_menu, "add", "command", "-label", "All…", "-command",
            commands_.back().script());
  root.call(file_menu, "add", "cascade", "-label", ICON_SET_MENU_LABEL, "-menu", icon_set_menu,
            "-state", state);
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

void GlimmoraApp::_bind_events() {
  size_mode_var->on_write([this] { _on_size_mode_change(); });
  bind_shortcuts();
  commands_.push_back(command(&GlimmoraApp::_on_close));
  root.call("wm", "protocol", ".", "WM_DELETE_WINDOW", commands_.back().script());
}

void GlimmoraApp::_setup_drag_drop() {
  // tkdnd delivers a drop to the registered widget under the pointer, not to a registered
  // ancestor: register the main window and every widget inside it.
  drop_targets.clear();
  std::vector<std::string> pending{"."};
  while (!pending.empty()) {
    std::string widget = std::move(pending.back());
    pending.pop_back();
    if (root.call("winfo", "class", widget).str() == "Menu") {
      continue;
    }
    for (const tk::Obj& child :
         tk::list_elements(root.raw(), root.call("winfo", "children", widget).get())) {
      pending.push_back(child.str());
    }
    drop_targets.push_back(std::move(widget));
  }
  commands_.push_back(root.create_command([this](tk::CommandArgs args) {
    return tk::make_obj(_on_drop(args.empty() ? nullptr : args[0]));
  }));
  for (const std::string& widget : drop_targets) {
    root.call("tkdnd::drop_target", "register", widget, "DND_Files");
    root.bind(widget, "<<Drop>>", commands_.back(), {"%D"});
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

void GlimmoraApp::info_box(const std::string& title, const std::string& message) {
  tk::message_box(root, tk::MessageIcon::info, title, message);
}

// ---------------------------------------------------------------------------------------------
// Opening an image and the live preview

std::optional<std::string> GlimmoraApp::source_folder() const {
  const fs::path folder = fs::path(processor_.original_path().value_or("")).parent_path();
  std::error_code error;
  if (!folder.empty() && fs::is_directory(folder, error)) {
    return folder.string();
  }
  return std::nullopt;
}

std::string GlimmoraApp::open_dialog_folder() const {
  if (std::optional<std::string> folder = source_folder()) {
    return *folder;
  }
  if (const std::optional<std::string> pictures = pictures_folder()) {
    return *pictures;
  }
  const char* home = std::getenv("HOME");
  return home != nullptr ? std::string(home) : std::string();
}

void GlimmoraApp::_browse_image() {
  tk::FileDialogOptions options;
  options.initial_dir = open_dialog_folder();
  // Every format the image library opens for us, and anything else for files with other names.
  options.file_types = {{"Image files",
                         {"*.png", "*.jpg", "*.jpeg", "*.webp", "*.bmp", "*.gif", "*.tif", "*.tiff",
                          "*.heic", "*.heif", "*.avif", "*.svg", "*.svgz"}},
                        {"All files", {"*"}}};
  if (const std::optional<std::string> path = tk::get_open_file(root, options)) {
    _load_image(*path);
  }
}

std::string GlimmoraApp::_on_drop(Tcl_Obj* data) {
  static constexpr const char* REFUSED = "refuse_drop";
  if (data == nullptr) {
    return REFUSED;
  }
  // The data is a Tcl list of paths: a name with blanks arrives in braces, and braces,
  // backslashes and other list-special characters in names are quoted. Only a drop of exactly
  // one existing regular file is opened.
  std::vector<tk::Obj> items;
  try {
    items = tk::list_elements(nullptr, data);
  } catch (const tk::TclError&) {
    return REFUSED;
  }
  if (items.size() != 1) {
    return REFUSED;
  }
  const std::string as_given = items.front().str();
  const std::string repaired = repair_latin1_mojibake(as_given);
  std::error_code error;
  std::string path;
  if (fs::is_regular_file(repaired, error)) {
    path = repaired;
  } else if (repaired != as_given && fs::is_regular_file(as_given, error)) {
    path = as_given;  // a real name that only looked like mis-decoded UTF-8
  } else {
    return REFUSED;
  }
  _load_image(path);
  return "copy";
}

void GlimmoraApp::_load_image(const std::string& path) {
  // The decode runs on the worker: first a copy just large enough for the preview, shown as soon
  // as it is there, then the full image, which becomes the working image. A make or transform
  // asked for meanwhile queues behind it. A later load supersedes this one: whatever this one
  // still delivers is then not shown.
  const std::uint64_t load = ++load_generation_;
  if (pending_work_ == 0) {
    status_before_load_ = status_var->get();
  }
  ++pending_work_;
  loading->show("Loading image...");
  status_var->set("Loading image...");
  set_state(make_btn, "disabled");
  _disable_saving();
  VeskelProcessor* processor = &processor_;
  tk::Poster poster = root.poster();
  std::weak_ptr<bool> alive = alive_;
  task_queue_->schedule(
      "load_image",
      [processor, path, poster, alive, load, this] {
        LoadedImage result;
        try {
          PhotoPixels first = photo_pixels(
              VeskelProcessor::preview_image(imaging::decode_file_reduced(path, PREVIEW_MAX_SIZE)));
          poster.post([this, alive, load, first = std::move(first)] {
            if (!alive.expired()) {
              on_first_look(load, first);
            }
          });
        } catch (const std::exception&) {
          // The full decode below meets the same fault and reports it.
        }
        try {
          imaging::Picture picture = imaging::decode_picture(path);
          imaging::Image full = picture.image;
          result.preview = photo_pixels(VeskelProcessor::preview_image(full));
          processor->adopt_picture(std::move(picture), path);
          result.image = std::move(full);
        } catch (const std::exception&) {
          result.failure = std::current_exception();
        }
        return result;
      },
      [this, alive, load, path](std::optional<LoadedImage> result) {
        // No result: the task itself failed, and the queue has reported that already.
        if (!alive.expired()) {
          on_load_complete(load, path, result ? *result : LoadedImage{});
        }
      });
}

void GlimmoraApp::on_first_look(std::uint64_t load, const PhotoPixels& pixels) {
  if (load != load_generation_) {
    return;  // a later load has begun
  }
  preview_logic->display(std::make_shared<Photo>(root, pixels), crop_var->get(),
                         size_mode_var->get());
  // The picture is there: a make asked for now runs once the full image is.
  set_state(make_btn, "normal");
}

void GlimmoraApp::on_load_complete(std::uint64_t load, const std::string& path,
                                   const LoadedImage& result) {
  --pending_work_;
  if (result.image) {
    // Kept also when a later load has begun: should that one fail, this is the picture to show.
    live_photo_ = std::make_shared<Photo>(root, result.preview);
    live_source_ = result.image;
  }
  if (load != load_generation_) {
    return;
  }
  loading->hide();
  set_state(make_btn, "normal");
  if (!result.image) {
    // The status from before the load comes back first, so that a report that gets no box of its
    // own can still put its line there.
    status_var->set(status_before_load_);
    if (result.failure) {
      processor_._report_load_failure(path, result.failure);
    }
    // A refused file changed nothing: an icon made before it can still be saved.
    if (processor_.processed_image()) {
      set_state(save_btn, "normal");
      set_state(all_sizes_btn, "normal");
      if (!strip_icons_.empty()) {
        size_strip->show(strip_icons_);
      }
    }
    // The canvas goes back to the previous picture, or stays empty without one.
    if (processor_.original_image()) {
      _update_live_preview();
    } else {
      preview_logic->display(nullptr);
    }
    return;
  }
  _update_live_preview();
  status_var->set("✅ Image loaded — adjust settings and click Make Icon");
}

void GlimmoraApp::_disable_saving() {
  // A load or transform clears the processed image: nothing is left to save until Make Icon.
  set_state(save_btn, "disabled");
  set_state(all_sizes_btn, "disabled");
  size_strip->clear();
}

void GlimmoraApp::_update_live_preview() {
  const std::optional<imaging::Image> working = processor_.original_image();
  if (!working) {
    return;
  }
  if (pending_work_ > 0 && (!live_source_ || !same_image(*live_source_, *working))) {
    // The worker has stored an image whose preview has not arrived yet: redraw what is shown
    // with the new settings rather than scale the full image on this thread.
    if (preview_logic->current_photo) {
      preview_logic->display(preview_logic->current_photo, crop_var->get(), size_mode_var->get());
    }
    return;
  }
  if (!live_photo_ || !live_source_ || !same_image(*live_source_, *working)) {
    live_photo_ = get_preview_photo(working);
    live_source_ = working;
  }
  preview_logic->display(live_photo_, crop_var->get(), size_mode_var->get());
}

std::shared_ptr<Photo> GlimmoraApp::get_preview_photo(const std::optional<imaging::Image>& image,
                                                      int max_size, PreviewSize size) {
  if (!image) {
    return nullptr;
  }
  return std::make_shared<Photo>(
      root, photo_pixels(VeskelProcessor::preview_image(*image, max_size, size)));
}

void GlimmoraApp::on_preview_setting_change() {
  if (processor_.original_image()) {
    _update_live_preview();
  }
}

void GlimmoraApp::_on_crop_change() {
  on_preview_setting_change();
}

void GlimmoraApp::_on_size_mode_change() {
  on_preview_setting_change();
}

int GlimmoraApp::preview_room() {
  int room = 0;
  for (const imaging::SizeModeEntry& mode : imaging::SIZE_MAP) {
    if (mode.target) {
      const int side = std::max(mode.target->width, mode.target->height);
      room = std::max(room, side * imaging::actual_size_scale(side, side));
    }
  }
  return room;
}

std::string GlimmoraApp::tolerance_status(double value) {
  return "Tolerance set to " + rounded_half_even(value) +
         " (higher = more aggressive white removal)";
}

void GlimmoraApp::_on_tolerance_change(double value) {
  if (processor_.original_image()) {
    status_var->set(tolerance_status(value));
  }
}

void GlimmoraApp::_on_removal_option_change(const char* name, bool on) {
  status_var->set(std::string(name) + (on ? ": on" : ": off"));
}

RemovalOptions GlimmoraApp::removal_options() const {
  return {keep_inner_white_var->get() ? Background::border : Background::all,
          smooth_edges_var->get() ? Edges::smooth : Edges::hard};
}

// ---------------------------------------------------------------------------------------------
// Transforms, making, saving

void GlimmoraApp::transform(bool (VeskelProcessor::*operation)(), const char* status) {
  const std::optional<imaging::Image> working = processor_.original_image();
  const bool large =
      working && static_cast<long long>(working->width()) * working->height() > LARGE_IMAGE_PIXELS;
  if (pending_work_ == 0 && !large) {
    if ((processor_.*operation)()) {
      on_transformed(status);
    }
    return;
  }
  // A large image turns on the worker, and any transform queues behind a load still running.
  ++pending_work_;
  VeskelProcessor* processor = &processor_;
  std::weak_ptr<bool> alive = alive_;
  const std::uint64_t load = load_generation_;
  task_queue_->schedule(
      "transform",
      [processor, operation] {
        LoadedImage result;
        if ((processor->*operation)()) {
          result.image = processor->original_image();
          result.preview = photo_pixels(VeskelProcessor::preview_image(*result.image));
        }
        return result;
      },
      [this, alive, load, status](std::optional<LoadedImage> result) {
        if (alive.expired()) {
          return;
        }
        --pending_work_;
        if (!result || !result->image) {
          return;
        }
        live_photo_ = std::make_shared<Photo>(root, result->preview);
        live_source_ = result->image;
        if (load == load_generation_) {
          on_transformed(status);
        }
      });
}

void GlimmoraApp::on_transformed(const char* status) {
  crop_var->set(0.0);  // a variable write: the scale's command is not called
  _update_live_preview();
  _disable_saving();
  status_var->set(status);
  anim->success_pulse(make_btn);
}

void GlimmoraApp::_rotate_image() {
  transform(&VeskelProcessor::rotate_90, "✅ Rotated 90° clockwise");
}
void GlimmoraApp::_flip_horizontal() {
  transform(&VeskelProcessor::flip_horizontal, "✅ Flipped horizontally");
}
void GlimmoraApp::_flip_vertical() {
  transform(&VeskelProcessor::flip_vertical, "✅ Flipped vertically");
}
void GlimmoraApp::_reset_image() {
  transform(&VeskelProcessor::reset_to_original, "✅ Reset to original image");
}

void GlimmoraApp::_make_icon() {
  // While a load runs, the make queues behind it and takes the image it delivers.
  if (pending_work_ == 0 && !processor_.original_image()) {
    tk::message_box(root, tk::MessageIcon::warning, "No Image", "Please load an image first.");
    return;
  }
  loading->show("Processing icon...");
  set_state(make_btn, "disabled");
  set_state(save_btn, "disabled");
  set_state(all_sizes_btn, "disabled");
  const double crop = crop_var->get();
  std::string mode = size_mode_var->get();
  const double tolerance = tolerance_var->get();
  const RemovalOptions removal = removal_options();
  VeskelProcessor* processor = &processor_;
  tk::Poster poster = root.poster();
  std::weak_ptr<bool> alive = alive_;
  ++pending_makes_;
  // The worker makes the icon and the pixels of its preview; the photo is made here, on the UI
  // thread, when they arrive, so the worker never waits for this thread. The size strip's fits
  // follow as the task's result: shown after the icon, they never hold it up (from a large
  // "Unchanged" icon they take longer than the make itself).
  task_queue_->schedule(
      "process",
      [processor, crop, mode = std::move(mode), tolerance, removal, poster, alive, this] {
        imaging::Image icon = processor->process(crop, mode, tolerance, removal);
        MadeIcon made{icon, photo_pixels(VeskelProcessor::preview_image(icon, PREVIEW_MAX_SIZE,
                                                                        PreviewSize::actual))};
        poster.post([this, alive, made = std::move(made)] {
          if (!alive.expired()) {
            current_photo_ = std::make_shared<Photo>(root, made.preview);
            _on_processing_complete(made.icon);
          }
        });
        MadeStrip strip{std::move(icon), {}};
        try {
          strip.sizes = strip_icons(strip.icon);
        } catch (const std::exception&) {
          // The icon is made and shown; only its strip stays empty.
        }
        return strip;
      },
      [this, alive](std::optional<MadeStrip> strip) {
        if (alive.expired()) {
          return;
        }
        --pending_makes_;
        if (strip) {
          on_strip_made(*strip);
        } else {
          _on_processing_complete(std::nullopt);
        }
      });
}

void GlimmoraApp::_on_processing_complete(const std::optional<imaging::Image>& result) {
  loading->hide();
  set_state(make_btn, "normal");
  // The strip of an icon made before goes; this icon's follows from the worker.
  size_strip->clear();
  if (!result) {
    status_var->set("❌ Processing failed");
    return;
  }
  preview_logic->display(current_photo(), 0.0, size_mode_var->get());
  // A load or transform during the run may have cleared the icon again: nothing to save then.
  if (processor_.processed_image()) {
    set_state(save_btn, "normal");
    set_state(all_sizes_btn, "normal");
  }
  status_var->set("✅ Icon ready! Choose Save or Export All Sizes");
  anim->success_pulse(save_btn);
}

void GlimmoraApp::on_strip_made(const MadeStrip& strip) {
  // Only for the icon that is still the one to save (a later make or a load may have replaced
  // it); kept also while saving is off, for a refused open that turns it on again.
  const std::optional<imaging::Image> processed = processor_.processed_image();
  if (strip.sizes.empty() || !processed || !same_image(*processed, strip.icon)) {
    return;
  }
  strip_icons_ = strip.sizes;
  if (root.call(save_btn, "cget", "-state").str() == "normal") {
    size_strip->show(strip_icons_);
  }
}

void GlimmoraApp::_save_image() {
  const std::optional<imaging::Image> processed = processor_.processed_image();
  if (!processed) {
    return;
  }
  tk::FileDialogOptions options;
  options.default_extension = ".png";
  options.initial_file =
      base_name_without_extension(processor_.original_path().value_or("")) + "_icon.png";
  options.file_types = {{"PNG Image", {"*.png"}}};
  // Beside the source image, where the export writes too.
  options.initial_dir = source_folder().value_or("");
  const std::optional<std::string> path = tk::get_save_file(root, options);
  if (!path) {
    return;
  }
  try {
    // PNG whatever the chosen name's extension; the file is replaced whole or not at all.
    imaging::write_file_atomically(*path, imaging::encode_png(*processed));
  } catch (const std::exception& e) {
    errors_.show_error("Save Failed", "Could not save the image", &e);
    return;
  }
  status_var->set("✅ Saved as PNG");
  info_box("Saved!", "Icon successfully saved as PNG to:\n" + *path);
}

void GlimmoraApp::_save_all_sizes() {
  if (!processor_.processed_image()) {
    return;
  }
  const std::optional<std::vector<std::string>> paths =
      processor_.save_all_sizes(processor_.original_path().value_or(""));
  if (!paths || paths->empty()) {
    status_var->set("❌ Export failed");
    return;
  }
  status_var->set("✅ Exported " + std::to_string(paths->size()) + " icon sizes");
  std::string listing = "Successfully saved:";
  for (const std::string& path : *paths) {
    listing += "\n" + path;
  }
  info_box("All Sizes Exported", listing);
  anim->success_pulse(all_sizes_btn);
}

void GlimmoraApp::_export_icon_sets(const std::vector<imaging::IconSet>& sets) {
  if (!processor_.processed_image()) {
    return;
  }
  const std::string source = processor_.original_path().value_or("");
  tk::DirectoryDialogOptions options;
  options.title = "Export Icon Set";
  options.initial_dir = source_folder().value_or("");
  const std::optional<std::string> folder = tk::choose_directory(root, options);
  if (!folder) {
    return;
  }
  const ExportTarget target{*folder, base_name_without_extension(source)};
  std::vector<std::string> written;
  for (const imaging::IconSet set : sets) {
    const std::optional<IconSetExport> files = processor_.export_icon_set(set, target);
    if (!files) {
      status_var->set("❌ Export failed");
      return;
    }
    written.insert(written.end(), files->paths.begin(), files->paths.end());
  }
  status_var->set("✅ Exported icon set: " + std::to_string(written.size()) + " files");
  std::string listing = "Successfully saved:";
  for (const std::string& path : written) {
    listing += "\n" + path;
  }
  info_box("Icon Set Exported", listing);
  anim->success_pulse(all_sizes_btn);
}

// ---------------------------------------------------------------------------------------------
// Menu and window

void GlimmoraApp::_show_license() {
  // Three paragraphs separated by blank lines; the first and the last are empty.
  info_box("License & Agreement", std::string("\n\n") + LICENSE_NOTICE + "\n\n");
}

void GlimmoraApp::_show_shortcuts() {
  std::string text;
  auto list = [&text](std::span<const ShortcutCommand> commands) {
    for (const ShortcutCommand& entry : commands) {
      text += std::string(entry.accelerator) + "    " + entry.label + "\n";
    }
  };
  list(FILE_COMMANDS);
  list(TRANSFORM_COMMANDS);
  text.pop_back();
  info_box("Keyboard Shortcuts", text);
}

void GlimmoraApp::_on_close() {
  // Ends the loop at once: a task still running on the worker is abandoned with the process.
  closed_ = true;
  root.quit();
}

}  // namespace glimmora
