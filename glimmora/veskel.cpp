/*
 * Holds one picture and turns it into an icon on request. A decoded picture fills the slots under
 * one lock; a make copies what it needs from them under the lock, runs the pipeline unlocked, then
 * locks again to store the icon with the mapping and settings behind it. Clicks on that icon are
 * looked up through the stored mapping and join a history that the next make reads. The mutex is
 * not recursive, so code that holds it must not call the locking getters.
 */
#include "glimmora/veskel.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/preview.h"
#include "glimmora/imaging/removal_choices.h"
#include "glimmora/imaging/remove_background.h"

namespace glimmora {

VeskelProcessor processor(error_handler);

imaging::IconSettings ProcessSettings::on_working(const Orientation& orientation) const {
  imaging::IconSettings on_working{crop_percent, size_mode, tolerance, removal};
  on_working.framing = framing;
  // The loop changes the copy inside on_working, so these settings keep their source coordinates
  // and can be mapped again under another orientation.
  for (RemovalChoice& choice : on_working.removal.choices) {
    std::tie(choice.x, choice.y) = orientation.to_working(choice.x, choice.y);
  }
  return on_working;
}

// The reporter is kept by reference, so it must outlive the processor.
VeskelProcessor::VeskelProcessor(ErrorHandler& reporter) : error_handler_(reporter) {}

VeskelProcessor::~VeskelProcessor() = default;

// These four all derive from one working image and have to go together. The processed image is not
// among them: callers reset that slot themselves.
void VeskelProcessor::forget_last_make() {
  region_lookup_.forget();
  last_process_.reset();
  icon_source_.reset();
  removal_memory_.clear();
}

std::optional<ProcessSettings> VeskelProcessor::last_settings() const {
  std::lock_guard lock(lock_);
  if (!last_process_) {
    return std::nullopt;
  }
  return last_process_->settings;
}

Orientation VeskelProcessor::orientation() const {
  return read_slot(orientation_);
}

std::optional<RegionHit> VeskelProcessor::region_at_icon(int icon_x, int icon_y) const {
  return region_lookup_.at_icon(icon_x, icon_y, removal_memory_);
}

bool VeskelProcessor::click_at_icon(int icon_x, int icon_y) {
  // Under the lock, so that a load on the worker cannot come between the look-up on the last
  // make and the click it adds: the click lands in the history of the picture it was made on.
  std::lock_guard lock(lock_);
  const std::optional<RegionHit> hit = region_lookup_.at_icon(icon_x, icon_y, removal_memory_);
  if (!hit) {
    return false;
  }
  clicks_.add(hit->choice);
  return true;
}

// Undo and redo change the history only; the processed image stays as it is until the next process
// call reads the clicks.
bool VeskelProcessor::undo_click() {
  std::lock_guard lock(lock_);
  return clicks_.undo();
}

bool VeskelProcessor::redo_click() {
  std::lock_guard lock(lock_);
  return clicks_.redo();
}

bool VeskelProcessor::can_undo_click() const {
  std::lock_guard lock(lock_);
  return clicks_.can_undo();
}

bool VeskelProcessor::can_redo_click() const {
  std::lock_guard lock(lock_);
  return clicks_.can_redo();
}

// Decoding finishes before any slot is touched, so a file that cannot be opened leaves the current
// picture, its clicks and its icon in place.
bool VeskelProcessor::load_image(const std::string& filepath) {
  imaging::Picture decoded;
  try {
    decoded = imaging::decode_picture(filepath);
  } catch (const std::exception&) {
    report_load_failure(filepath, std::current_exception());
    return false;
  }
  adopt_picture(std::move(decoded), filepath);
  return true;
}

void VeskelProcessor::report_load_failure(const std::string& filepath, std::exception_ptr failure) {
  error_handler_.show_error("Load Failed", "Cannot open image:\n" + filepath, failure);
}

// Passing no vector also drops the one of the previous picture, so later exports cannot render an
// old document.
void VeskelProcessor::adopt_image(Image decoded, const std::string& filepath) {
  adopt_picture({std::move(decoded), std::nullopt}, filepath);
}

void VeskelProcessor::adopt_picture(imaging::Picture picture, const std::string& filepath) {
  Image decoded = std::move(picture.image);
  std::optional<imaging::VectorOrigin> vector;
  if (picture.vector) {
    // Recovers the scale from the longer side of the decoded pixels. It has to be read here,
    // before decoded is moved into its slot. The list of turns starts empty, as nothing has been
    // rotated or flipped yet.
    const double scale =
        imaging::scale_for_side(*picture.vector, std::max(decoded.width(), decoded.height()));
    vector = imaging::VectorOrigin{std::move(*picture.vector), scale, {}};
  }
  // One lock covers all the slots, so no reader that takes it can see the new picture with the old
  // orientation, path or clicks.
  std::lock_guard lock(lock_);
  vector_ = std::move(vector);
  last_process_.reset();
  icon_source_.reset();
  // Images never change once stored, so the working image and the backup share the pixels.
  original_backup_ = decoded;
  // The move comes after the backup's copy because it empties decoded; the orientation below
  // therefore takes its size from the slot.
  original_image_ = std::move(decoded);
  processed_image_.reset();
  original_path_ = filepath;
  orientation_ = Orientation(original_image_->width(), original_image_->height());
  clicks_.clear();  // the clicks belong to the picture they were made on
  forget_last_make();
}

std::optional<Size> VeskelProcessor::_get_target_size(SizeMode size_mode) {
  return imaging::target_size(size_mode);
}

std::optional<Box> VeskelProcessor::_calculate_crop_dimensions(double crop_percent,
                                                               SizeMode size_mode) const {
  // The getter takes the lock and returns its own handle, so the rule is worked out without
  // holding the lock.
  std::optional<Image> working = original_image();
  if (!working) {
    return std::nullopt;
  }
  return imaging::crop_rule(working->width(), working->height(), crop_percent, size_mode);
}

Image VeskelProcessor::preview_image(const Image& image, int max_size, PreviewSize size) {
  // At actual size max_size is ignored; the scale depends on the image's own sides alone.
  if (size == PreviewSize::actual) {
    return imaging::magnify_nearest(image,
                                    imaging::actual_size_scale(image.width(), image.height()));
  }
  return imaging::fit_within(image, max_size);
}

// Works in three stages: snapshot under the lock, make without it, store under it again. The image
// slots are written only in the last stage, so an exception from the pipeline leaves them
// unchanged.
Image VeskelProcessor::process(double crop_percent, SizeMode size_mode,
                               std::optional<double> tolerance, RemovalOptions removal,
                               imaging::Framing framing) {
  std::optional<Image> working;
  std::optional<imaging::VectorOrigin> vector;
  Orientation orientation;
  {
    std::lock_guard lock(lock_);
    working = original_image_;
    vector = vector_;
    // The orientation must come from the same locked block as the image: a rotation between the
    // two reads would map the choices onto the wrong pixels.
    orientation = orientation_;
    // Taken with the working image: the clicks in force on the picture this make works on.
    removal.choices.insert(removal.choices.end(), clicks_.choices().begin(),
                           clicks_.choices().end());
  }
  if (!working) {
    throw std::invalid_argument("No image loaded");
  }
  const ProcessSettings settings{crop_percent, size_mode, tolerance, std::move(removal), framing};
  // The working image is immutable: the pipeline reads it without the lock and builds new pixels.
  auto made = std::make_shared<IconMapping>();
  // settings stays in source coordinates for last_settings, while the pipeline gets this mapped
  // copy.
  imaging::IconSettings icon_settings = settings.on_working(orientation);
  icon_settings.memory = &removal_memory_;
  Image result = imaging::make_icon(*working, icon_settings, &made->trace);
  made->cropped = working->view(made->trace.crop);
  // The region rule uses the tolerance of this make and a background estimated from the cropped
  // pixels, so later look-ups judge the picture the icon was cut from. The removal options were
  // moved into settings, hence the read from there.
  made->rule = imaging::region_rule(tolerance, settings.removal.background,
                                    imaging::estimate_background(made->cropped));
  made->orientation = orientation;
  LastProcess last{*working, settings, orientation, std::move(vector)};
  std::lock_guard lock(lock_);
  // Comparing buffers shows whether the slot still holds the picture this make read, without
  // comparing pixels.
  if (!original_image_ || original_image_->buffer() != working->buffer()) {
    // A load or transform came while this make ran: what it left in memory is of no more use.
    removal_memory_.clear();
  }
  processed_image_ = result;
  region_lookup_.remember(std::move(made));
  last_process_ = std::move(last);
  // icon_source() returns its cached object while there is one, so without this reset exports
  // would keep the crop and removal of the previous make.
  icon_source_.reset();
  return result;
}

Image VeskelProcessor::_remove_white_background(const Image& image,
                                                std::optional<double> tolerance) {
  return imaging::remove_white_background(image, tolerance);
}

Image VeskelProcessor::_trim_to_content(const Image& image) {
  return imaging::trim_to_content(image);
}

// The slot arrives by reference so that the copy is made inside the lock; the return value is
// complete before the guard releases it. Taking the slot by value would copy it before locking.
template <class T>
T VeskelProcessor::read_slot(const T& slot) const {
  std::lock_guard lock(lock_);
  return slot;
}

std::optional<Image> VeskelProcessor::original_image() const {
  return read_slot(original_image_);
}
std::optional<Image> VeskelProcessor::original_backup() const {
  return read_slot(original_backup_);
}
std::optional<Image> VeskelProcessor::processed_image() const {
  return read_slot(processed_image_);
}
std::optional<std::string> VeskelProcessor::original_path() const {
  return read_slot(original_path_);
}

}  // namespace glimmora
