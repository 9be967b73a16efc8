#include "glimmora/veskel.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/preview.h"
#include "glimmora/imaging/transform.h"

namespace glimmora {

VeskelProcessor processor(error_handler);

std::string base_name_without_extension(std::string_view path) {
  return std::filesystem::path(path).stem().string();
}

ExportTarget ExportTarget::beside(std::string_view source_path) {
  return {std::filesystem::path(source_path).parent_path(),
          base_name_without_extension(source_path)};
}

std::vector<std::string> export_paths(const ExportTarget& target) {
  std::vector<std::string> paths;
  for (const ExportRow& row : EXPORT_TABLE) {
    paths.push_back((target.folder / (target.base_name + std::string(row.suffix))).string());
  }
  return paths;
}

bool VeskelProcessor::load_image(const std::string& filepath) {
  imaging::Picture decoded;
  try {
    decoded = imaging::decode_picture(filepath);
  } catch (const std::exception&) {
    _report_load_failure(filepath, std::current_exception());
    return false;
  }
  adopt_picture(std::move(decoded), filepath);
  return true;
}

void VeskelProcessor::_report_load_failure(const std::string& filepath,
                                           std::exception_ptr failure) {
  error_handler_.show_error("Load Failed", "Cannot open image:\n" + filepath, failure);
}

void VeskelProcessor::adopt_image(Image decoded, const std::string& filepath) {
  adopt_picture({std::move(decoded), std::nullopt}, filepath);
}

void VeskelProcessor::adopt_picture(imaging::Picture picture, const std::string& filepath) {
  Image decoded = std::move(picture.image);
  std::optional<imaging::VectorOrigin> vector;
  if (picture.vector) {
    const double scale =
        imaging::scale_for_side(*picture.vector, std::max(decoded.width(), decoded.height()));
    vector = imaging::VectorOrigin{std::move(*picture.vector), scale, {}};
  }
  std::lock_guard lock(lock_);
  vector_ = std::move(vector);
  last_process_.reset();
  icon_source_.reset();
  // Images never change once stored, so the working image and the backup share the pixels.
  original_backup_ = decoded;
  original_image_ = std::move(decoded);
  processed_image_.reset();
  original_path_ = filepath;
}

bool VeskelProcessor::replace_working(Image (*transform)(const Image&), imaging::Turn turn) {
  std::optional<Image> working = original_image();
  if (!working) {
    return false;
  }
  Image turned = transform(*working);
  std::lock_guard lock(lock_);
  original_image_ = std::move(turned);
  processed_image_.reset();
  if (vector_) {
    vector_->turns.push_back(turn);
  }
  last_process_.reset();
  icon_source_.reset();
  return true;
}

bool VeskelProcessor::rotate_90() {
  return replace_working(imaging::rotate_90_clockwise, imaging::Turn::rotate_90);
}
bool VeskelProcessor::flip_horizontal() {
  return replace_working(imaging::mirror_left_right, imaging::Turn::flip_horizontal);
}
bool VeskelProcessor::flip_vertical() {
  return replace_working(imaging::mirror_top_bottom, imaging::Turn::flip_vertical);
}

bool VeskelProcessor::reset_to_original() {
  std::lock_guard lock(lock_);
  if (!original_backup_) {
    return false;
  }
  original_image_ = original_backup_;
  processed_image_.reset();
  if (vector_) {
    vector_->turns.clear();
  }
  last_process_.reset();
  icon_source_.reset();
  return true;
}

std::optional<Size> VeskelProcessor::_get_target_size(std::string_view size_mode) {
  return imaging::target_size(size_mode);
}

std::optional<Box> VeskelProcessor::_calculate_crop_dimensions(double crop_percent,
                                                               std::string_view size_mode) const {
  std::optional<Image> working = original_image();
  if (!working) {
    return std::nullopt;
  }
  return imaging::crop_rule(working->width(), working->height(), crop_percent, size_mode);
}

Image VeskelProcessor::preview_image(const Image& image, int max_size, PreviewSize size) {
  if (size == PreviewSize::actual) {
    return imaging::magnify_nearest(image,
                                    imaging::actual_size_scale(image.width(), image.height()));
  }
  return imaging::fit_within(image, max_size);
}

Image VeskelProcessor::process(double crop_percent, std::string_view size_mode,
                               std::optional<double> tolerance, RemovalOptions removal) {
  std::optional<Image> working;
  std::optional<imaging::VectorOrigin> vector;
  {
    std::lock_guard lock(lock_);
    working = original_image_;
    vector = vector_;
  }
  if (!working) {
    throw std::invalid_argument("No image loaded");
  }
  // The working image is immutable: the pipeline reads it without the lock and builds new pixels.
  Image result = imaging::make_icon(*working, {crop_percent, size_mode, tolerance, removal});
  LastProcess last{
      *working, {crop_percent, std::string(size_mode), tolerance, removal}, std::move(vector)};
  std::lock_guard lock(lock_);
  processed_image_ = result;
  last_process_ = std::move(last);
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

std::optional<std::vector<std::string>> VeskelProcessor::save_all_sizes(
    const std::string& original_path) {
  if (original_path.empty()) {
    return std::nullopt;
  }
  return save_all_sizes_to(ExportTarget::beside(original_path));
}

std::shared_ptr<imaging::IconSource> VeskelProcessor::icon_source() const {
  std::optional<LastProcess> last;
  std::optional<Image> icon;
  {
    std::lock_guard lock(lock_);
    if (icon_source_ || !last_process_ || !processed_image_) {
      return icon_source_;
    }
    last = last_process_;
    icon = processed_image_;
  }
  // Made without the lock: finding the trim box reads the whole working picture.
  std::shared_ptr<imaging::IconSource> made =
      last->vector ? imaging::IconSource::from_vector(last->working, *last->vector, last->settings)
                   : imaging::IconSource::from_picture(last->working, last->settings, icon);
  std::lock_guard lock(lock_);
  if (last_process_ && last_process_->working.buffer() == last->working.buffer()) {
    icon_source_ = made;
  }
  return made;
}

std::optional<std::vector<std::string>> VeskelProcessor::save_all_sizes_to(
    const ExportTarget& target) {
  std::optional<Image> processed = processed_image();
  if (!processed) {
    return std::nullopt;
  }
  // A vector picture is rendered at each size; a raster one is fitted from the processed icon.
  bool vector = false;
  {
    std::lock_guard lock(lock_);
    vector = last_process_ && last_process_->vector;
  }
  const std::vector<std::string> paths = export_paths(target);
  std::vector<std::string> written;
  for (std::size_t i = 0; i < std::size(EXPORT_TABLE); ++i) {
    const ExportRow& row = EXPORT_TABLE[i];
    try {
      std::vector<std::uint8_t> bytes;
      if (vector) {
        const std::shared_ptr<imaging::IconSource> source = icon_source();
        bytes = row.format == ExportFormat::ico
                    ? imaging::encode_ico([&source](int side) { return source->square(side); })
                    : imaging::encode_png(source->square(row.size.width));
      } else {
        // The ICO writer fits each of its entries from the processed image itself.
        bytes = row.format == ExportFormat::ico
                    ? imaging::encode_ico(*processed)
                    : imaging::encode_png(imaging::fit_and_pad(*processed, row.size));
      }
      imaging::write_file_atomically(paths[i], bytes);
    } catch (const std::exception& e) {
      error_handler_.show_error("Save Failed", "Could not save " + std::string(row.name) + " size",
                                &e);
      return std::nullopt;
    }
    written.push_back(paths[i]);
  }
  return written;
}

std::string_view icon_set_label(imaging::IconSet set) {
  switch (set) {
    case imaging::IconSet::windows:
      return "Windows";
    case imaging::IconSet::macos:
      return "macOS";
    case imaging::IconSet::hicolor:
      return "Linux";
    case imaging::IconSet::web:
      return "Web";
  }
  return "";
}

std::optional<IconSetExport> VeskelProcessor::export_icon_set(imaging::IconSet set,
                                                              const ExportTarget& target) {
  if (!processed_image()) {
    return std::nullopt;
  }
  IconSetExport result;
  try {
    // Every entry from the best picture there is: the vector at that size, or the processed
    // picture at its own resolution, enlarged only when it is smaller than the entry.
    const std::shared_ptr<imaging::IconSource> source = icon_source();
    if (!source) {
      return std::nullopt;
    }
    result.longer_side = source->longer_side();
    imaging::IconSetFiles files = imaging::make_icon_set(*source, set, target.base_name);
    result.enlarged_sizes = std::move(files.enlarged_sizes);
    for (const imaging::IconSetFile& file : files.files) {
      const std::filesystem::path path = target.folder / file.relative_path;
      if (file.relative_path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
      }
      imaging::write_file_atomically(path, file.bytes);
      result.paths.push_back(path.string());
    }
  } catch (const std::exception& e) {
    error_handler_.show_error(
        "Save Failed", "Could not save the " + std::string(icon_set_label(set)) + " icon set", &e);
    return std::nullopt;
  }
  return result;
}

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
