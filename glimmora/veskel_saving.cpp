// VeskelProcessor's exports: the processed icon as one file, the three sizes and the icon sets.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "glimmora/imaging/encode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/threads.h"
#include "glimmora/veskel.h"

namespace glimmora {

bool VeskelProcessor::save_single(const std::filesystem::path& path) {
  std::optional<Image> processed = processed_image();
  if (!processed) {
    return false;
  }
  try {
    imaging::write_file_atomically(path, imaging::encode_png(*processed));
  } catch (const std::exception& e) {
    error_handler_.show_error("Save Failed", "Could not save the image", &e);
    return false;
  }
  return true;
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
  const imaging::IconSettings settings = last->settings.on_working(last->orientation);
  std::shared_ptr<imaging::IconSource> made =
      last->vector ? imaging::IconSource::from_vector(last->working, *last->vector, settings)
                   : imaging::IconSource::from_picture(last->working, settings, icon);
  std::lock_guard lock(lock_);
  if (last_process_ && last_process_->working.buffer() == last->working.buffer()) {
    icon_source_ = made;
  }
  return made;
}

std::shared_ptr<imaging::IconSource> VeskelProcessor::vector_icon_source() const {
  {
    std::lock_guard lock(lock_);
    if (!last_process_ || !last_process_->vector) {
      return nullptr;
    }
  }
  return icon_source();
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
    result.notes = std::move(files.notes);
    for (const imaging::IconSetFile& file : files.files) {
      const std::filesystem::path path = target.folder / file.relative_path;
      if (file.relative_path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
          throw std::system_error(error, "Cannot create the folder " + path.parent_path().string());
        }
      }
      result.paths.push_back(path.string());
    }
    // Side by side: each file waits for the disk to hold it before it takes its name.
    imaging::run_jobs(files.files.size(), [&](std::size_t i) {
      imaging::write_file_atomically(result.paths[i], files.files[i].bytes);
    });
  } catch (const std::exception& e) {
    // The failure's own text names the file and the reason; its class name would tell the user
    // nothing.
    error_handler_.show_error(
        "Save Failed",
        "Could not save the " + std::string(icon_set_label(set)) + " icon set:\n" + e.what());
    return std::nullopt;
  }
  return result;
}

}  // namespace glimmora
