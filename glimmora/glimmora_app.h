// GlimmoraApp: Glimmora's main window, its controls and the handlers behind them.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "glimmora/animation_effects.h"
#include "glimmora/catch_error.h"
#include "glimmora/image_session.h"
#include "glimmora/imaging/image.h"
#include "glimmora/informative_loading_bar.h"
#include "glimmora/newest_request.h"
#include "glimmora/photo.h"
#include "glimmora/photo_hint.h"
#include "glimmora/platform_row.h"
#include "glimmora/preview_logic.h"
#include "glimmora/queue_handler.h"
#include "glimmora/region_picker.h"
#include "glimmora/size_strip.h"
#include "glimmora/status_line.h"
#include "glimmora/veskel.h"
#include "tk/tk.h"

namespace glimmora {

// The error reporter's box: a modal tk_messageBox with the error icon.
class TkErrorBox : public ErrorBox {
 public:
  explicit TkErrorBox(tk::Interp& interp) : interp_(interp) {}
  // False when there is no main window, the caller is not on the UI thread, or Tk fails.
  bool show_error_box(const std::string& title, const std::string& text) override;
  // Calls the status line's setter when there is one and the caller is on the UI thread.
  void show_dropped_report(const std::string& line) override;
  void set_status_line(std::function<void(const std::string&)> set_status) {
    set_status_ = std::move(set_status);
  }

 private:
  tk::Interp& interp_;
  std::function<void(const std::string&)> set_status_;
};

// The services a window works with. The defaults are the process-wide ones; tests give their own.
struct AppServices {
  ErrorHandler* errors = &error_handler;
  VeskelProcessor* processor = &glimmora::processor;
  // True: the window makes a task queue of its own (reporting to `errors`) instead of the
  // process-wide one of init_queue_handler.
  bool own_task_queue = false;
  // The folder that holds "Glimmora_Icon.png" (or, installed as a package, the folder of the
  // program under whose prefix the icon lies); empty: the folder of the program file.
  std::filesystem::path resource_dir;
  // Shows a folder in the file manager (the exported files' "Open Folder"); empty:
  // open_folder_in_file_manager.
  std::function<void(const std::string&)> open_folder;
};

// What is wrong with `name` as the name an icon set's files are named after ("" when nothing).
[[nodiscard]] std::string icon_set_name_problem(const std::string& name);

// Opens `folder` in the desktop's file manager with xdg-open (the folder one argument of it,
// never script or shell text). Throws std::system_error when xdg-open cannot be started.
void open_folder_in_file_manager(const std::string& folder);

// The paths of the window's widgets, in one place. The window is built from them (GlimmoraApp
// derives from this struct), and tests and benchmarks drive the window through them.
struct WindowWidgets {
  std::string left_panel;
  std::string right_area;
  std::string title_row;
  std::string subtitle_row;
  std::string browse_btn;
  std::string rotate_btn;
  std::string flip_h_btn;
  std::string flip_v_btn;
  std::string reset_btn;
  std::string size_combo;
  std::string crop_scale;
  std::string crop_label;
  std::string tolerance_scale;
  std::string tolerance_label;
  std::string keep_inner_white_check;
  std::string smooth_edges_check;
  std::string remove_shadows_check;
  std::string make_btn;
  std::string save_btn;
  std::string all_sizes_btn;
  std::string status_label;
  std::string canvas;
  std::string size_strip_canvas;
  std::string credit_label;
  std::string menubar;
  std::string file_menu;
  std::string edit_menu;
  std::string icon_set_menu;  // File > Export Icon Set
  std::string help_menu;
  // Every widget registered as a drop target.
  std::vector<std::string> drop_targets;
};

// What a make hands to the window as soon as the icon is made: the icon and the pixels of its
// actual-size preview, prepared on the worker so that the UI thread only puts them into a photo.
struct MadeIcon {
  imaging::Image icon;
  PhotoPixels preview;
  std::uint64_t number = 0;  // the make's settings' number (NewestRequest)
};

// The settings of one make, read when it was asked for.
struct MakeRequest {
  double crop_percent = 0.0;
  SizeMode size_mode = SizeMode::unchanged;
  double tolerance = 0.0;
  RemovalOptions removal;
  imaging::Framing framing;
};

// What a make task hands back after that: the icon at the size strip's sizes (none when they
// could not be made).
struct MadeStrip {
  imaging::Image icon;
  std::vector<imaging::Image> sizes;
  std::uint64_t number = 0;
  // The icon as each platform shows it (none when they could not be made).
  std::vector<imaging::Image> platforms;
};

// What a load or transform task hands back: the new working image (none after a failure or when
// there was nothing to turn), the pixels of its live preview, and a load's failure.
struct LoadedImage {
  std::optional<imaging::Image> image;
  PhotoPixels preview;
  std::exception_ptr failure;
};

class GlimmoraApp : public WindowWidgets {
 public:
  static constexpr const char* READY_STATUS = "Ready — Load an image or drag & drop";
  // The first status line when tkdnd is missing: the window works, only drops do not arrive.
  static constexpr const char* NO_DROP_STATUS =
      "Ready — Load an image with Browse (dropping files needs tkdnd)";
  static constexpr const char* ICON_FILE = "Glimmora_Icon.png";
  static constexpr const char* ICON_SET_MENU_LABEL = "Export Icon Set";
  static constexpr const char* UNDO_LABEL = "Undo";
  static constexpr const char* REDO_LABEL = "Redo";
  // The window's size and smallest size at 96 dpi; denser screens scale them.
  static constexpr int WIDTH = 980;
  static constexpr int HEIGHT = 700;
  static constexpr int MIN_WIDTH = 920;
  static constexpr int MIN_HEIGHT = 640;
  // Room kept free on the screen's height for the desktop's panels.
  static constexpr int SCREEN_MARGIN = 60;
  // Room kept between a preview and the canvas's edges, for the frame drawn around it.
  static constexpr int PREVIEW_MARGIN = 8;
  // How long the canvas keeps its size before the preview is made anew for it.
  static constexpr std::chrono::milliseconds RESIZE_SETTLE{100};
  // Transforms of images with more pixels than this run on the worker.
  static constexpr long long LARGE_IMAGE_PIXELS = 4'000'000;
  static constexpr const char* SIZE_MODES[] = {"Unchanged", "Desktop Icon", "UI Icon",
                                               "Tooltip Icon"};

  /*
   * GlimmoraApp --
   *   Builds the whole window on `root` (an interpreter with Tk and tkdnd): title, size, style
   *   sheet, error box, window icon, animations, task queue, loading bar, settings, layout,
   *   events and drop targets, in that order.
   * Side effects:
   *   Installs the error box in the reporter (taken out again by the destructor). Throws when Tk
   *   refuses any step but the window icon.
   */
  explicit GlimmoraApp(tk::Interp& root, AppServices services = {});
  ~GlimmoraApp();
  GlimmoraApp(const GlimmoraApp&) = delete;
  GlimmoraApp& operator=(const GlimmoraApp&) = delete;

  // Runs the event loop until _on_close ends it or the window is destroyed.
  void run();

  // The handlers, called by the widgets; public so that tests can drive them. Their definitions
  // live in one file per job: image_session.cpp (opening, the live preview, its settings and the
  // transforms), icon_commands.cpp (making the icon and writing it), window_menu.cpp (the menu's
  // own commands) and glimmora_app.cpp (closing).

  // Opening and previewing (image_session.cpp).
  void _browse_image();
  // The drop's data as one Tcl list; returns the drop action for tkdnd.
  std::string _on_drop(Tcl_Obj* data);
  void _load_image(const std::string& path);
  // Disables Save Single and Export All Sizes (and their menu entries) and empties the size strip.
  void disable_saving();
  void _update_live_preview();
  void _on_crop_change();
  void _on_size_mode_change();
  void _on_tolerance_change(double value);
  // The longest side a preview may have on the canvas as it is now: at most PREVIEW_MAX_SIZE,
  // and never more than the canvas leaves inside the preview's frame.
  [[nodiscard]] int preview_limit() const;
  // The magnification of a made icon's actual-size preview that fits within `limit` (at least 1).
  [[nodiscard]] static int icon_preview_scale(int width, int height, int limit);
  // Makes the shown preview fit the canvas again after the canvas changed size.
  void refit_preview();
  // The square the canvas keeps for a made icon's preview: the largest actual-size preview of the
  // size modes with a size (UI Icon's 48 px magnified 8 times).
  [[nodiscard]] static int preview_room();
  // The status text of a tolerance change.
  [[nodiscard]] static std::string tolerance_status(double value);
  // Shows the changed "Keep inner white" or "Smooth edges" setting on the status line.
  void on_removal_option_change(const char* name, bool on);
  // The removal options as the two check buttons set them now.
  [[nodiscard]] RemovalOptions removal_options() const;
  // The margin and plate as their controls set them now.
  [[nodiscard]] imaging::Framing framing() const;
  // Asks for the plate's colour with the toolkit's colour chooser.
  void _choose_plate_colour();
  // The size mode the combo box shows now (size_mode_var holds its label).
  [[nodiscard]] SizeMode chosen_size_mode() const;
  void _rotate_image();
  void _flip_horizontal();
  void _flip_vertical();
  void _reset_image();

  // Making and writing the icon (icon_commands.cpp).
  void _make_icon();
  void _on_processing_complete(const std::optional<imaging::Image>& result);
  void _save_image();
  void _save_all_sizes();
  // Asks for a folder (starting beside the source) and writes the sets there, NAME taken from
  // the source; lists the written files like Export All Sizes.
  void export_icon_sets(const std::vector<imaging::IconSet>& sets);
  // Writes `sets` into `target`, making its folder; none after a failure, which the status line
  // and the error box have reported.
  [[nodiscard]] std::optional<std::vector<std::string>> write_icon_sets(
      const std::vector<imaging::IconSet>& sets, const ExportTarget& target);
  // The box that lists the files written into `folder` and offers to open it.
  void show_exported_files(const std::string& folder, const std::vector<std::string>& written);

  // Choosing white regions on the made icon (region_clicks.cpp). The preview canvas's pointer
  // events, in canvas coordinates: motion outlines the region a click would flip, a click flips
  // it and makes the icon again.
  void on_preview_motion(int x, int y);
  void on_preview_leave();
  void on_preview_click(int x, int y);
  // Edit > Undo and Redo: take back or put back the processor's latest click and make the icon
  // again when one is shown.
  void undo_choice();
  void redo_choice();
  // The pixel of the made icon under canvas point (x, y); none while the preview shows no made
  // icon or the point is outside it.
  [[nodiscard]] std::optional<std::pair<int, int>> icon_pixel_at(int x, int y) const;
  // True while the region's outline is animated.
  [[nodiscard]] bool outline_marching() const { return region_picker_->outline_marching(); }

  // The menu's own commands (window_menu.cpp) and closing (glimmora_app.cpp).
  void _show_license();
  void show_shortcuts();
  void _on_close();

  // A photo of `image` as the preview shows it (VeskelProcessor::preview_image); nullptr when no
  // image is given. UI thread only.
  [[nodiscard]] std::shared_ptr<Photo> get_preview_photo(const std::optional<imaging::Image>& image,
                                                         int max_size = PREVIEW_MAX_SIZE,
                                                         PreviewSize size = PreviewSize::fitted);
  // The actual-size photo of the last icon made (kept after a load or transform, like the icon's
  // file name proposal); nullptr before the first.
  [[nodiscard]] std::shared_ptr<Photo> current_photo() const { return current_photo_; }

  [[nodiscard]] bool closed() const { return closed_; }
  // True while a load or a transform runs on the worker or waits for it.
  [[nodiscard]] bool busy_with_image() const { return session_.busy(); }
  // True from Make Icon until its size strip has been delivered (after the icon is shown).
  [[nodiscard]] bool busy_with_icon() const { return pending_makes_ > 0; }
  // Make tasks scheduled and not yet delivered (at most one running and one waiting).
  [[nodiscard]] int pending_makes() const { return pending_makes_; }
  [[nodiscard]] TaskQueue& tasks() { return *task_queue_; }

  tk::Interp& root;
  std::unique_ptr<AnimationEffects> anim;
  std::unique_ptr<InformativeLoadingBar> loading;
  std::unique_ptr<PreviewLogic> preview_logic;
  // The made icon at small sizes, under the preview; empty while nothing can be saved.
  std::unique_ptr<SizeStrip> size_strip;
  // The made icon as each platform shows it, under the size strip; empty like the strip.
  std::unique_ptr<PlatformRow> platform_row;
  std::unique_ptr<tk::DoubleVar> crop_var;
  std::unique_ptr<tk::StringVar> size_mode_var;
  std::unique_ptr<tk::DoubleVar> tolerance_var;
  std::unique_ptr<tk::BoolVar> keep_inner_white_var;
  std::unique_ptr<tk::BoolVar> smooth_edges_var;
  std::unique_ptr<tk::DoubleVar> margin_var;  // per cent of the icon's side
  std::unique_ptr<tk::StringVar> plate_var;   // "none", "square", "rounded" or "circle"
  // The margin's spin box, the plate's combo box and its colour button.
  std::string margin_spin;
  std::string plate_combo;
  std::string plate_colour_btn;
  std::unique_ptr<tk::BoolVar> remove_shadows_var;
  std::unique_ptr<tk::StringVar> status_var;

  // The window icon's photo (none when the icon file is missing or unreadable).
  std::unique_ptr<tk::Photo> icon_photo;

 private:
  // The window's frame (glimmora_app.cpp, window_layout.cpp).
  void setup_global_error_handling();
  void set_window_icon(const std::filesystem::path& resource_dir);
  void fit_height_to_content();
  // The height of the menu bar shown above the main window (0 before there is one).
  [[nodiscard]] long long menu_bar_height();
  void wrap_status_line();
  // A command that runs `handler` (with no arguments) and returns the empty result.
  tk::Command command(void (GlimmoraApp::*handler)());
  void info_box(const std::string& title, const std::string& message);

  // Building the window (window_layout.cpp).
  void _build_ui();
  void build_left_panel();
  void build_title_rows();
  void build_browse_button();
  void build_transform_grid();
  void build_size_mode_box();
  void build_framing_row();
  void build_scales();
  void build_removal_options();
  void build_action_buttons();
  void build_status_line();
  void build_right_area();
  // A header label in the left panel, `before` pixels below the widget above it.
  void add_header(const char* name, const char* text, int before);
  // A button at `path` whose command calls `handler`.
  void add_button(const std::string& path, const char* text, void (GlimmoraApp::*handler)());
  // A scale with its value label in a row of the left panel; the scale's command gets the value.
  void add_scale_row(const char* name, int to, tk::DoubleVar& var, std::string& scale,
                     std::string& label, std::function<void(double)> on_change);
  void _bind_events();
  void _setup_drag_drop();

  // The menu bar and the shortcuts (window_menu.cpp).
  void build_menu();
  // The Export Icon Set cascade of the File menu, in `state` (that of Export All Sizes).
  void build_icon_set_menu(const std::string& state);
  // Control-key shortcuts for the File menu's commands and the transforms, on the main window's
  // binding tag, so they work wherever the focus is inside the window.
  void bind_shortcuts();
  // Sets a button's state and that of the menu entries that follow it.
  void set_state(const std::string& widget, const char* state);

  // Opening and previewing (image_session.cpp).
  // Redraws the live preview after a change of a setting it shows (crop, size mode).
  void on_preview_setting_change();
  void transform(bool (VeskelProcessor::*operation)(), const char* status);
  void on_transformed(const char* status);
  // The steps of a load back on this thread: the reduced first look, then the full image.
  void on_first_look(std::uint64_t load, const PhotoPixels& pixels);
  void on_load_complete(std::uint64_t load, const std::string& path, const LoadedImage& result,
                        int limit);
  // Where the open dialog starts: the last opened image's folder, else the user's pictures
  // folder, else the home folder (never the folder the program was started from).
  [[nodiscard]] std::string open_dialog_folder() const;
  // The folder of the image opened last, while it exists: where the open, save and export dialogs
  // start.
  [[nodiscard]] std::optional<std::string> source_folder() const;

  // The Edit menu (window_menu.cpp): Undo and Redo enabled exactly when there is something to
  // take back or put back.
  void build_edit_menu();
  void update_edit_menu();

  // Choosing white regions (region_clicks.cpp).
  void bind_preview_pointer();
  // What a click at canvas point (x, y) would do; none off the shown icon or its white.
  [[nodiscard]] std::optional<RegionHit> region_under(int x, int y) const;
  // Shows again what is under the pointer (after the canvas was drawn anew).
  void hover_again();
  // True while the preview shows the icon made last.
  [[nodiscard]] bool icon_shown() const;
  // Makes the icon again with the changed choices, as Make Icon does, when one is shown.
  void remake_after_choice();

  // Making the icon (icon_commands.cpp).
  // Schedules a make that takes the newest settings when it starts; false when the queue was
  // full (reported).
  bool schedule_make();
  // A made icon back on this thread: shown; the window's make ends when it is the newest one.
  void on_icon_made(const MadeIcon& made);
  // The size strip's icons back on this thread: shown when their icon is still the one to save.
  void on_strip_made(const MadeStrip& strip);

  ErrorHandler& errors_;
  VeskelProcessor& processor_;
  std::function<void(const std::string&)> open_folder_;
  TkErrorBox error_box_;
  std::unique_ptr<TaskQueue> own_queue_;
  TaskQueue* task_queue_ = nullptr;
  std::vector<tk::Command> commands_;
  // The open picture's loads and transforms and its live preview photo, made once per working
  // image and reused on every crop or size mode change.
  ImageSession session_;
  // Waits for the canvas to settle after a resize before the preview is made anew.
  tk::Timer refit_timer_;
  std::shared_ptr<Photo> current_photo_;
  // The size strip's icons of the last icon made, shown again when a refused open leaves that
  // icon saveable.
  std::vector<imaging::Image> strip_icons_;
  std::vector<imaging::Image> platform_views_;
  // The plate's colour, as the colour button shows it.
  imaging::Rgb plate_colour_ = imaging::WHITE_RGB;
  // Lets callbacks posted by the worker find out whether this window still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool closed_ = false;
  // Makes scheduled whose size strip has not been delivered yet, and the settings of the make
  // that waits for the worker (a click replaces them instead of scheduling another make).
  int pending_makes_ = 0;
  std::shared_ptr<NewestRequest<MakeRequest>> make_requests_ =
      std::make_shared<NewestRequest<MakeRequest>>();
  // The icon shown in the preview after a make (its pixels' size maps the canvas to the icon).
  std::optional<imaging::Image> shown_icon_;
  // The status line's one owner, over status_var.
  std::unique_ptr<StatusLine> status_line_;
  // The region under the pointer over the made icon: its outline, label and status.
  std::unique_ptr<RegionPicker> region_picker_;
  std::unique_ptr<PhotoHint> photo_hint_;
  // The display's scale relative to 96 dpi (tk::display_scale).
  double scale_ = 1.0;
};

}  // namespace glimmora
