// Opening an image, the live preview, the settings it shows, and the transforms.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "glimmora/UIstyle.h"
#include "glimmora/drop_data.h"
#include "glimmora/glimmora_app.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/photo_look.h"
#include "glimmora/imaging/preview.h"

namespace glimmora {

namespace fs = std::filesystem;

namespace {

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
  const std::uint64_t load = session_.start_load();
  loading->show("Loading image...");
  status_line_->pass(StatusLine::Passer::load, "Loading image...");
  set_state(make_btn, "disabled");
  disable_saving();
  VeskelProcessor* processor = &processor_;
  tk::Poster poster = root.poster();
  std::weak_ptr<bool> alive = alive_;
  const int limit = preview_limit();
  const bool scheduled = task_queue_->schedule(
      "load_image",
      [processor, path, poster, alive, load, limit, this] {
        LoadedImage result;
        try {
          PhotoPixels first = photo_pixels(VeskelProcessor::preview_image(
              imaging::decode_file_reduced(path, PREVIEW_MAX_SIZE), limit));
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
          result.preview = photo_pixels(VeskelProcessor::preview_image(full, limit));
          processor->adopt_picture(std::move(picture), path);
          result.image = std::move(full);
        } catch (const std::exception&) {
          result.failure = std::current_exception();
        }
        return result;
      },
      [this, alive, load, path, limit](std::optional<LoadedImage> result) {
        // No result: the task itself failed, and the queue has reported that already.
        if (!alive.expired()) {
          on_load_complete(load, path, result ? *result : LoadedImage{}, limit);
        }
      });
  if (!scheduled) {
    // The queue was full and has said so: the window goes back to where it was.
    on_load_complete(load, path, LoadedImage{}, limit);
  }
}

void GlimmoraApp::on_first_look(std::uint64_t load, const PhotoPixels& pixels) {
  if (!session_.is_latest(load)) {
    return;  // a later load has begun
  }
  preview_logic->display(std::make_shared<Photo>(root, pixels), crop_var->get(),
                         chosen_size_mode());
  // The picture is there: a make asked for now runs once the full image is.
  set_state(make_btn, "normal");
}

void GlimmoraApp::on_load_complete(std::uint64_t load, const std::string& path,
                                   const LoadedImage& result, int limit) {
  session_.work_done();
  if (result.image) {
    // Kept also when a later load has begun: should that one fail, this is the picture to show.
    session_.keep_live(std::make_shared<Photo>(root, result.preview), *result.image, limit);
  }
  if (!session_.is_latest(load)) {
    return;
  }
  loading->hide();
  set_state(make_btn, "normal");
  if (!result.image) {
    // The status from before the load comes back first, so that a report that gets no box of its
    // own can still put its line there.
    status_line_->come_back(StatusLine::Passer::load);
    if (result.failure) {
      processor_.report_load_failure(path, result.failure);
    }
    // A refused file changed nothing: an icon made before it can still be saved.
    if (processor_.processed_image()) {
      set_state(save_btn, "normal");
      set_state(all_sizes_btn, "normal");
      if (!strip_icons_.empty()) {
        size_strip->show(strip_icons_);
      }
      if (!platform_views_.empty()) {
        platform_row->show(platform_views_);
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
  session_.set_photograph(
      imaging::looks_like_photograph(*result.image, imaging::is_jpeg_file(path)));
  // The processor forgot the clicks on the picture before when it took this one.
  update_edit_menu();
  _update_live_preview();
  status_line_->set("✅ Image loaded — adjust settings and click Make Icon");
}

void GlimmoraApp::disable_saving() {
  // A load or transform clears the processed image: nothing is left to save until Make Icon.
  set_state(save_btn, "disabled");
  set_state(all_sizes_btn, "disabled");
  size_strip->clear();
  platform_row->clear();
}

void GlimmoraApp::_update_live_preview() {
  const std::optional<imaging::Image> working = processor_.original_image();
  if (!working) {
    return;
  }
  if (session_.busy() && !session_.live_shows(*working)) {
    // The worker has stored an image whose preview has not arrived yet: redraw what is shown
    // with the new settings rather than scale the full image on this thread.
    if (preview_logic->current_photo) {
      preview_logic->display(preview_logic->current_photo, crop_var->get(), chosen_size_mode());
    }
    return;
  }
  // Made anew for another working image, and when the canvas changed so much that the preview
  // made for it would have another size.
  const int limit = preview_limit();
  if (!session_.live_fits(*working, limit)) {
    session_.keep_live(get_preview_photo(working, limit), *working, limit);
  }
  preview_logic->display(session_.live_photo(), crop_var->get(), chosen_size_mode());
}

int GlimmoraApp::preview_limit() const {
  const auto [width, height] = preview_logic->canvas_size();
  return std::max(1, std::min({PREVIEW_MAX_SIZE, width - PREVIEW_MARGIN, height - PREVIEW_MARGIN}));
}

int GlimmoraApp::icon_preview_scale(int width, int height, int limit) {
  // Small icons are magnified by a whole factor (sharp pixels, and each canvas point maps to
  // one icon pixel), less than the usual one when the canvas is too small for it.
  const int longest = std::max(1, std::max(width, height));
  return std::clamp(limit / longest, 1, imaging::actual_size_scale(width, height));
}

void GlimmoraApp::refit_preview() {
  const int limit = preview_limit();
  if (icon_shown()) {
    const int scale = icon_preview_scale(shown_icon_->width(), shown_icon_->height(), limit);
    if (current_photo_->width() != shown_icon_->width() * scale) {
      current_photo_ = std::make_shared<Photo>(
          root, photo_pixels(imaging::magnify_nearest(*shown_icon_, scale)));
      preview_logic->display(current_photo_, 0.0, preview_logic->size_mode);
      if (preview_logic->after_resize) {
        preview_logic->after_resize();  // the region under the pointer, on the new photo
      }
    }
    return;
  }
  if (preview_logic->current_photo && preview_logic->current_photo == session_.live_photo() &&
      !session_.busy()) {
    _update_live_preview();
  }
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

SizeMode GlimmoraApp::chosen_size_mode() const {
  return imaging::parse_size_mode(size_mode_var->get());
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
    status_line_->set(tolerance_status(value));
  }
}

void GlimmoraApp::on_removal_option_change(const char* name, bool on) {
  status_line_->set(std::string(name) + (on ? ": on" : ": off"));
}

RemovalOptions GlimmoraApp::removal_options() const {
  // No choices: the processor applies the clicks in force on the picture the make works on (a
  // make queued behind a load runs after the processor has forgotten the clicks before it).
  RemovalOptions options{keep_inner_white_var->get() ? Background::border : Background::all,
                         smooth_edges_var->get() ? Edges::smooth : Edges::hard};
  options.shadows = remove_shadows_var->get() ? imaging::Shadows::remove : imaging::Shadows::keep;
  return options;
}

imaging::Framing GlimmoraApp::framing() const {
  imaging::Framing framing;
  framing.margin_percent = std::clamp(margin_var->get(), 0.0, imaging::MAX_MARGIN_PERCENT);
  framing.plate =
      imaging::plate_shape_from_string(plate_var->get()).value_or(imaging::PlateShape::none);
  framing.plate_colour = plate_colour_;
  return framing;
}

void GlimmoraApp::_choose_plate_colour() {
  // The chooser answers "" when the user cancels.
  const std::string chosen = root.call("tk_chooseColor", "-parent", ".", "-title", "Plate Colour",
                                       "-initialcolor", imaging::hex_colour(plate_colour_))
                                 .str();
  const std::optional<imaging::Rgb> colour = imaging::parse_hex_colour(chosen);
  if (!colour) {
    return;
  }
  plate_colour_ = *colour;
  if (plate_var->get() == "none") {
    plate_var->set("square");
  }
  status_line_->set("Plate colour: " + imaging::hex_colour(plate_colour_));
}

// ---------------------------------------------------------------------------------------------
// Transforms of the working image

void GlimmoraApp::transform(bool (VeskelProcessor::*operation)(), const char* status) {
  const std::optional<imaging::Image> working = processor_.original_image();
  const bool large =
      working && static_cast<long long>(working->width()) * working->height() > LARGE_IMAGE_PIXELS;
  if (!session_.busy() && !large) {
    if ((processor_.*operation)()) {
      on_transformed(status);
    }
    return;
  }
  // A large image turns on the worker, and any transform queues behind a load still running.
  const std::uint64_t load = session_.start_transform();
  VeskelProcessor* processor = &processor_;
  std::weak_ptr<bool> alive = alive_;
  const int limit = preview_limit();
  const bool scheduled = task_queue_->schedule(
      "transform",
      [processor, operation, limit] {
        LoadedImage result;
        if ((processor->*operation)()) {
          result.image = processor->original_image();
          result.preview = photo_pixels(VeskelProcessor::preview_image(*result.image, limit));
        }
        return result;
      },
      [this, alive, load, status, limit](std::optional<LoadedImage> result) {
        if (alive.expired()) {
          return;
        }
        session_.work_done();
        if (!result || !result->image) {
          return;
        }
        session_.keep_live(std::make_shared<Photo>(root, result->preview), *result->image, limit);
        if (session_.is_latest(load)) {
          on_transformed(status);
        }
      });
  if (!scheduled) {
    session_.work_done();  // dropped, and said so: nothing was turned
  }
}

void GlimmoraApp::on_transformed(const char* status) {
  crop_var->set(0.0);  // a variable write: the scale's command is not called
  update_edit_menu();  // a reset forgets the clicks
  _update_live_preview();
  disable_saving();
  status_line_->set(status);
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
  // Back to the picture as opened; the processor forgets the clicks with it (on_transformed
  // updates Undo and Redo).
  transform(&VeskelProcessor::reset_to_original, "✅ Reset to original image");
}

}  // namespace glimmora
