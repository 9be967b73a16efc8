#include "glimmora/glimmora_app.h"

#include <memory>
#include <utility>

#include "glimmora/UIstyle.h"

namespace glimmora {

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
      open_folder_(services.open_folder ? std::move(services.open_folder)
                                        : open_folder_in_file_manager),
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
    tk::install_ask_text(root);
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
    size_mode_var = std::make_unique<tk::StringVar>(
        root, "", std::string(imaging::size_mode_label(SizeMode::desktop_icon)));
    tolerance_var = std::make_unique<tk::DoubleVar>(root, "", 42.0);
    keep_inner_white_var = std::make_unique<tk::BoolVar>(root, "", false);
    smooth_edges_var = std::make_unique<tk::BoolVar>(root, "", false);
    margin_var = std::make_unique<tk::DoubleVar>(root, "", 0.0);
    plate_var = std::make_unique<tk::StringVar>(root, "", "none");
    remove_shadows_var = std::make_unique<tk::BoolVar>(root, "", false);
    status_var = std::make_unique<tk::StringVar>(root, "", READY_STATUS);
    status_line_ = std::make_unique<StatusLine>(*status_var);
    error_box_.set_status_line([this](const std::string& line) { status_line_->set(line); });
    // Layout, event bindings and drop targets; then the height the content needs.
    _build_ui();
    _bind_events();
    _setup_drag_drop();
    fit_height_to_content();
    if (!root.has_tkdnd()) {
      status_line_->set(NO_DROP_STATUS);
    }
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
tk::Command GlimmoraApp::command(void (GlimmoraApp::*handler)()) {
  return root.create_command([this, handler](tk::CommandArgs) {
    (this->*handler)();
    return tk::Obj();
  });
}
void GlimmoraApp::info_box(const std::string& title, const std::string& message) {
  tk::message_box(root, tk::MessageIcon::info, title, message);
}

void GlimmoraApp::_on_close() {
  // Ends the loop at once: a task still running on the worker is abandoned with the process.
  closed_ = true;
  root.quit();
}

}  // namespace glimmora
