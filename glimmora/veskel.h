// VeskelProcessor: the working image, its transforms, the icon pipeline and the export.
#pragma once

#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "glimmora/catch_error.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/icon_set.h"
#include "glimmora/imaging/icon_source.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_options.h"
#include "glimmora/imaging/white_removal.h"

namespace glimmora {

using imaging::Box;
using imaging::Image;
using imaging::Size;

using imaging::Background;
using imaging::Edges;
using imaging::RemovalOptions;

using imaging::WHITE_TOLERANCE;
inline constexpr int PREVIEW_MAX_SIZE = 620;

// How a preview shows an image: fitted into a square (never enlarged), or at its actual size
// (magnified 8 times when its larger side is at most 48, so that small icons can be seen).
enum class PreviewSize { fitted, actual };

// The file format of an export row.
enum class ExportFormat { ico, png };

// One row of the multi-size export.
struct ExportRow {
  std::string_view name;
  Size size;
  std::string_view suffix;
  ExportFormat format;
};
inline constexpr ExportRow EXPORT_TABLE[] = {
    {"desktop", {256, 256}, "_desktop.ico", ExportFormat::ico},
    {"ui", {48, 48}, "_ui.png", ExportFormat::png},
    {"tooltip", {24, 24}, "_tooltip.png", ExportFormat::png},
};

// The file name of `path` without its last extension ("logo.final.png" -> "logo.final").
[[nodiscard]] std::string base_name_without_extension(std::string_view path);

// Where an export writes: a folder and the base name that its files' names start with.
struct ExportTarget {
  std::filesystem::path folder;
  std::string base_name;

  // Beside `source_path`, named after it: "/pics/logo.final.png" gives /pics and "logo.final".
  [[nodiscard]] static ExportTarget beside(std::string_view source_path);
};

// The three export paths for a target, in table order.
[[nodiscard]] std::vector<std::string> export_paths(const ExportTarget& target);

// The menu's name of an icon set: "Windows", "macOS", "Linux", "Web".
[[nodiscard]] std::string_view icon_set_label(imaging::IconSet set);

// What export_icon_set wrote.
struct IconSetExport {
  std::vector<std::string> paths;
  // The entry sizes for which the processed image was enlarged, ascending, and its longer side.
  std::vector<int> enlarged_sizes;
  int longer_side = 0;
};

class VeskelProcessor {
 public:
  explicit VeskelProcessor(ErrorHandler& reporter) : error_handler_(reporter) {}

  // Opens `filepath` as the working image and its backup. Reports "Load Failed" and keeps every
  // slot on failure.
  bool load_image(const std::string& filepath);
  // The two halves of load_image, for a window that decodes on its worker: store an image
  // decoded from `filepath` as the working image and its backup (clearing the processed image),
  // and report a failure to open `filepath` as "Load Failed".
  void adopt_image(Image decoded, const std::string& filepath);
  // adopt_image for a decoded file that may be a vector document: exports then render each size
  // from the vector.
  void adopt_picture(imaging::Picture decoded, const std::string& filepath);
  void _report_load_failure(const std::string& filepath, std::exception_ptr failure);

  bool rotate_90();
  bool flip_horizontal();
  bool flip_vertical();
  bool reset_to_original();

  [[nodiscard]] static std::optional<Size> _get_target_size(std::string_view size_mode);
  [[nodiscard]] std::optional<Box> _calculate_crop_dimensions(double crop_percent,
                                                              std::string_view size_mode) const;

  // The preview pixels of `image`: fitted into max_size x max_size, or at actual size. The
  // window turns them into photos (on its own thread); the processor never makes one.
  [[nodiscard]] static Image preview_image(const Image& image, int max_size = PREVIEW_MAX_SIZE,
                                           PreviewSize size = PreviewSize::fitted);

  // The icon pipeline on the working image; stores the result as the processed image. Throws
  // std::invalid_argument("No image loaded") without one, and on any other failure; no slot
  // changes then. `removal` chooses where near-white is removed and how its edges are cut; the
  // defaults are the global hard cut.
  Image process(double crop_percent = 0.0, std::string_view size_mode = "Unchanged",
                std::optional<double> tolerance = std::nullopt, RemovalOptions removal = {});

  [[nodiscard]] static Image _remove_white_background(const Image& image,
                                                      std::optional<double> tolerance);
  [[nodiscard]] static Image _trim_to_content(const Image& image);

  // Where the exports of the last processed icon take each size from: for a vector picture the
  // vector rendered at that size, otherwise the processed picture at its own resolution (crop,
  // removal and trim of the last process, before the fit). None before a process.
  [[nodiscard]] std::shared_ptr<imaging::IconSource> icon_source() const;

  // Writes the three export files beside original_path; their paths in table order, or none when
  // there is nothing to export or a write failed (reported as "Save Failed").
  std::optional<std::vector<std::string>> save_all_sizes(const std::string& original_path);
  // The same into any folder; none also when there is no processed image.
  std::optional<std::vector<std::string>> save_all_sizes_to(const ExportTarget& target);

  // Writes one icon set (see imaging::make_icon_set) into target.folder, making the set's own
  // subfolders; none when there is no processed image or a file cannot be written (reported as
  // "Save Failed", files written before it kept).
  std::optional<IconSetExport> export_icon_set(imaging::IconSet set, const ExportTarget& target);

  // Slots, each read under the lock.
  std::optional<Image> original_image() const;
  std::optional<Image> original_backup() const;
  std::optional<Image> processed_image() const;
  std::optional<std::string> original_path() const;

 private:
  bool replace_working(Image (*transform)(const Image&), imaging::Turn turn);
  // A copy of a slot's handle, taken under the lock.
  template <class T>
  T read_slot(const T& slot) const;

  ErrorHandler& error_handler_;

  mutable std::mutex lock_;
  std::optional<Image> original_image_;
  std::optional<Image> original_backup_;
  std::optional<Image> processed_image_;
  std::optional<std::string> original_path_;

  // Full-resolution exports. The vector the working image was rendered from (with the turns
  // since), and what the last process worked on and with, kept beside processed_image_.
  struct LastProcess {
    Image working;
    imaging::HeldSettings settings;
    std::optional<imaging::VectorOrigin> vector;
  };
  std::optional<imaging::VectorOrigin> vector_;
  std::optional<LastProcess> last_process_;
  mutable std::shared_ptr<imaging::IconSource> icon_source_;
};

// The process-wide processor.
extern VeskelProcessor processor;

}  // namespace glimmora
