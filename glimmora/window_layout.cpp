// Building the window: the left panel's controls, the preview area, the window's height and icon,
// and the drop targets.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "glimmora/UIstyle.h"
#include "glimmora/glimmora_app.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/version.h"

namespace glimmora {

namespace fs = std::filesystem;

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
  status_line_->set(tolerance_status(200));  // the longest status text
  root.call("update", "idletasks");
  const long long needed = tk::to_int(root.raw(), root.call("winfo", "reqheight", ".").get());
  root.call(save_btn, "configure", "-style", "");
  status_line_->set(READY_STATUS);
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

void GlimmoraApp::_build_ui() {
  left_panel = create_panel(root, ".", "left");
  right_area = ".right";
  // The left panel's spacing is kept tight, so that the window with all its controls fits the
  // 768 pixels of a common laptop screen (with the desktop's panels and the menu bar).
  root.call(left_panel, "configure", "-padding", tk::make_list(15, 12));
  root.call("pack", left_panel, "-side", "left", "-fill", "y", "-padx", 14, "-pady", 10);
  root.call("ttk::frame", right_area);
  root.call("pack", right_area, "-side", "right", "-fill", "both", "-expand", 1, "-padx",
            tk::make_list(0, 14), "-pady", 14);
  build_left_panel();
  build_right_area();
  // The loading bar shows beside the "Live Preview" header while it works, over the right-hand
  // area rather than in the layout: nothing is there before the first picture, and nothing
  // moves when the bar comes and goes.
  loading->place_over(right_area);
  build_menu();
}

void GlimmoraApp::build_left_panel() {
  build_title_rows();
  build_browse_button();
  build_transform_grid();
  build_size_mode_box();
  build_framing_row();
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
      root.create_command([this, &var, on_change = std::move(on_change)](tk::CommandArgs args) {
        // A drag gives values such as 7.1999999; the setting takes (and its label shows) the
        // value to one decimal, which is as fine as the scale can be set by hand.
        const double given = args.empty() ? 0.0 : tk::to_double(root.raw(), args[0]);
        const double value = std::round(given * 10.0) / 10.0;
        if (var.get() != value) {
          var.set(value);
        }
        on_change(value);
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

// The combo box's labels are read back with parse_size_mode, which takes any other text for
// Unchanged: they must be the size modes' own labels.
static_assert([] {
  if (std::size(GlimmoraApp::SIZE_MODES) != imaging::SIZE_MAP.size()) {
    return false;
  }
  for (std::size_t i = 0; i < imaging::SIZE_MAP.size(); ++i) {
    if (std::string_view(GlimmoraApp::SIZE_MODES[i]) != imaging::SIZE_MAP[i].name) {
      return false;
    }
  }
  return true;
}());

void GlimmoraApp::build_size_mode_box() {
  add_header("size_header", "Icon Size", 4);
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

// Margin and plate, under the size mode: how the subject sits in its square.
void GlimmoraApp::build_framing_row() {
  const std::string row = child_path(left_panel, "framing");
  root.call("ttk::frame", row, "-style", "Panel.TFrame", "-borderwidth", 0);
  const std::string margin_label = child_path(row, "margin_label");
  root.call("ttk::label", margin_label, "-text", "Margin %");
  margin_spin = child_path(row, "margin");
  root.call("ttk::spinbox", margin_spin, "-from", 0, "-to", imaging::MAX_MARGIN_PERCENT,
            "-increment", 5, "-width", 3, "-textvariable", margin_var->name(), "-state",
            "readonly");
  const std::string plate_label = child_path(row, "plate_label");
  root.call("ttk::label", plate_label, "-text", "Plate");
  plate_combo = child_path(row, "plate");
  std::vector<tk::Obj> shapes;
  for (const imaging::PlateShape shape :
       {imaging::PlateShape::none, imaging::PlateShape::square, imaging::PlateShape::rounded,
        imaging::PlateShape::circle}) {
    shapes.push_back(tk::make_obj(std::string(imaging::to_string(shape))));
  }
  root.call("ttk::combobox", plate_combo, "-values", tk::make_list(shapes), "-state", "readonly",
            "-width", 7, "-textvariable", plate_var->name());
  plate_colour_btn = child_path(row, "plate_colour");
  add_button(plate_colour_btn, "Colour…", &GlimmoraApp::_choose_plate_colour);
  // A compact button: the row stays as low as the fields beside it.
  root.call(plate_colour_btn, "configure", "-style", "Small.TButton");
  // As wide as its text: the theme's minimum width would widen the whole panel.
  root.call(plate_colour_btn, "configure", "-width", 0);
  for (const std::string& w :
       {margin_label, margin_spin, plate_label, plate_combo, plate_colour_btn}) {
    root.call("pack", w, "-side", "left", "-padx", tk::make_list(0, 3));
  }
  root.call("pack", row, "-fill", "x");
}

void GlimmoraApp::build_scales() {
  add_header("crop_header", "Crop Amount", 4);
  add_scale_row("crop", 50, *crop_var, crop_scale, crop_label,
                [this](double) { _on_crop_change(); });
  add_header("tolerance_header", "Tolerance", 4);
  add_scale_row("tolerance", 200, *tolerance_var, tolerance_scale, tolerance_label,
                [this](double value) { _on_tolerance_change(value); });
}

void GlimmoraApp::build_removal_options() {
  const std::string row = child_path(left_panel, "removal");
  root.call("ttk::frame", row, "-style", "Panel.TFrame", "-borderwidth", 0);
  keep_inner_white_check = child_path(row, "keep_inner_white");
  smooth_edges_check = child_path(row, "smooth_edges");
  remove_shadows_check = child_path(row, "remove_shadows");
  struct Check {
    const std::string& path;
    const char* text;
    tk::BoolVar& var;
  };
  const Check checks[] = {
      {keep_inner_white_check, "Keep inner white", *keep_inner_white_var},
      {smooth_edges_check, "Smooth edges", *smooth_edges_var},
      {remove_shadows_check, "Remove shadows", *remove_shadows_var},
  };
  // Two to a line: three side by side would widen the panel and narrow the preview.
  int index = 0;
  for (const Check& check : checks) {
    commands_.push_back(
        root.create_command([this, &check_var = check.var, text = check.text](tk::CommandArgs) {
          on_removal_option_change(text, check_var.get());
          return tk::Obj();
        }));
    root.call("ttk::checkbutton", check.path, "-text", check.text, "-variable", check.var.name(),
              "-command", commands_.back().script());
    root.call("grid", check.path, "-row", index / 2, "-column", index % 2, "-sticky", "w", "-padx",
              tk::make_list(0, 12));
    ++index;
  }
  root.call("pack", row, "-fill", "x");
}

void GlimmoraApp::build_action_buttons() {
  make_btn = child_path(left_panel, "make");
  add_button(make_btn, "✨ Make Icon", &GlimmoraApp::_make_icon);
  root.call(make_btn, "configure", "-style", "Accent.TButton");
  root.call("pack", make_btn, "-fill", "x", "-pady", 7);

  const std::string actions = child_path(left_panel, "actions");
  root.call("ttk::frame", actions);
  save_btn = child_path(actions, "save");
  all_sizes_btn = child_path(actions, "all_sizes");
  add_button(save_btn, "💾 Save Single", &GlimmoraApp::_save_image);
  set_state(save_btn, "disabled");
  add_button(all_sizes_btn, "💾 Export All Sizes", &GlimmoraApp::_save_all_sizes);
  set_state(all_sizes_btn, "disabled");
  // Two columns of one width: neither button grows or shrinks when the other changes its look
  // (disabled, or pulsed into the accent style).
  root.call("grid", save_btn, "-row", 0, "-column", 0, "-sticky", "ew", "-padx",
            tk::make_list(0, 3));
  root.call("grid", all_sizes_btn, "-row", 0, "-column", 1, "-sticky", "ew", "-padx",
            tk::make_list(3, 0));
  for (int column : {0, 1}) {
    root.call("grid", "columnconfigure", actions, column, "-weight", 1, "-uniform", "save");
  }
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
  // The canvas asks for the room a made icon's preview and its frame need; packed before the size
  // strip and the bottom row, it keeps that room when the window is too small for all three.
  root.call("canvas", canvas, "-background", palette::CANVAS_BG, "-highlightthickness", 0,
            "-height", preview_room() + PREVIEW_MARGIN);
  root.call("pack", canvas, "-fill", "both", "-expand", 1);
  preview_logic = std::make_unique<PreviewLogic>(root, canvas);
  region_picker_ = std::make_unique<RegionPicker>(root, *preview_logic, *status_line_);
  photo_hint_ = std::make_unique<PhotoHint>(root, *preview_logic);

  // A row of fixed height, there from the start, so that nothing moves when it fills.
  size_strip_canvas = child_path(right_area, "sizes");
  size_strip = std::make_unique<SizeStrip>(root, size_strip_canvas);
  root.call("pack", size_strip_canvas, "-fill", "x", "-pady", tk::make_list(8, 0));

  const std::string bottom = child_path(right_area, "bottom");
  root.call("ttk::frame", bottom);
  root.call("pack", bottom, "-fill", "x", "-pady", 12);
  credit_label = create_subtitle(root, bottom, "credit");
  root.call("pack", credit_label, "-side", "left", "-anchor", "s");
  // The platform views share the bottom row with the credit, so the window keeps its height.
  platform_row = std::make_unique<PlatformRow>(root, child_path(bottom, "platforms"));
  root.call("pack", platform_row->canvas, "-side", "right");
}

void GlimmoraApp::_bind_events() {
  size_mode_var->on_write([this] { _on_size_mode_change(); });
  // A resize redraws the preview centred at once; once the canvas has kept its size for a
  // moment, the preview is made anew to fit it (one remake for a whole drag of the border).
  preview_logic->on_canvas_resize = [this] {
    refit_timer_ = root.after(RESIZE_SETTLE, [this] { refit_preview(); });
  };
  bind_shortcuts();
  bind_preview_pointer();
  commands_.push_back(command(&GlimmoraApp::_on_close));
  root.call("wm", "protocol", ".", "WM_DELETE_WINDOW", commands_.back().script());
}

void GlimmoraApp::_setup_drag_drop() {
  drop_targets.clear();
  if (!root.has_tkdnd()) {
    return;  // drag and drop is an extra: without tkdnd the window has no drop targets
  }
  // tkdnd delivers a drop to the registered widget under the pointer, not to a registered
  // ancestor: register the main window and every widget inside it.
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

}  // namespace glimmora
