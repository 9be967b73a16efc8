// VeskelProcessor: the working image, its transforms, the icon pipeline and the export.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "glimmora/catch_error.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/icon_set.h"
#include "glimmora/imaging/icon_source.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/removal_options.h"
#include "glimmora/imaging/remove_background.h"
#include "glimmora/imaging/white_removal.h"

namespace glimmora {

using imaging::Box;
using imaging::Image;
using imaging::Size;
using imaging::SizeMode;

using imaging::Background;
using imaging::ChoiceVerb;
using imaging::Edges;
using imaging::RemovalChoice;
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
  // Lines for the user about how the set was made (an opaque set put on white, say).
  std::vector<std::string> notes;
};

// How the working image lies over the picture as loaded: the quarter turns and mirrors applied
// since the load, as a map between their pixel coordinates. The identity after a load or reset.
class Orientation {
 public:
  Orientation() = default;
  // The identity for a loaded picture of width x height.
  Orientation(int width, int height) : width_(width), height_(height) {}

  // The orientation after one more quarter turn clockwise, mirror left to right, or mirror top
  // to bottom of the working image.
  [[nodiscard]] Orientation rotated_90() const;
  [[nodiscard]] Orientation mirrored_left_right() const;
  [[nodiscard]] Orientation mirrored_top_bottom() const;

  // The working image's pixel that shows source pixel (x, y), and back.
  [[nodiscard]] std::pair<int, int> to_working(int x, int y) const;
  [[nodiscard]] std::pair<int, int> to_source(int x, int y) const;
  // The working image's size.
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }

  bool operator==(const Orientation&) const = default;

 private:
  // working = (xx * x + xy * y + tx, yx * x + yy * y + ty) for source (x, y); the matrix holds
  // 0 and +-1 only, so its inverse is its transpose.
  int xx_ = 1, xy_ = 0, tx_ = 0;
  int yx_ = 0, yy_ = 1, ty_ = 0;
  int width_ = 0, height_ = 0;
};

// The settings of one run of the icon pipeline, as process was given them.
struct ProcessSettings {
  double crop_percent = 0.0;
  SizeMode size_mode = SizeMode::unchanged;
  std::optional<double> tolerance;
  RemovalOptions removal;    // choices in source coordinates
  imaging::Framing framing;  // the margin around the subject and the plate behind it

  // The same settings for the imaging core, which takes choices on the pixels of the working
  // image that `orientation` maps the source onto.
  [[nodiscard]] imaging::IconSettings on_working(const Orientation& orientation) const;
};

// What a click at one pixel of the last made icon would do.
struct RegionHit {
  // The choice the click adds: source coordinates, and the verb that flips the region (remove
  // when it is kept now, keep when it is removed now).
  RemovalChoice choice;
  // The size of the last made icon: the region's pixels tinted, with a one-pixel darker
  // outline; alpha 0 everywhere else.
  Image overlay;
  // The region reaches the edge of the cropped picture: it is the white background around the
  // subject, which a kept choice turns into a white plate.
  bool outer = false;
};

class VeskelProcessor {
 public:
  explicit VeskelProcessor(ErrorHandler& reporter);
  ~VeskelProcessor();
  VeskelProcessor(const VeskelProcessor&) = delete;
  VeskelProcessor& operator=(const VeskelProcessor&) = delete;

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
  void report_load_failure(const std::string& filepath, std::exception_ptr failure);

  bool rotate_90();
  bool flip_horizontal();
  bool flip_vertical();
  bool reset_to_original();

  [[nodiscard]] static std::optional<Size> _get_target_size(SizeMode size_mode);
  [[nodiscard]] std::optional<Box> _calculate_crop_dimensions(double crop_percent,
                                                              SizeMode size_mode) const;

  // The preview pixels of `image`: fitted into max_size x max_size, or at actual size. The
  // window turns them into photos (on its own thread); the processor never makes one.
  [[nodiscard]] static Image preview_image(const Image& image, int max_size = PREVIEW_MAX_SIZE,
                                           PreviewSize size = PreviewSize::fitted);

  // The icon pipeline on the working image; stores the result as the processed image. Throws
  // std::invalid_argument("No image loaded") without one, and on any other failure; no slot
  // changes then. `removal` chooses where near-white is removed and how its edges are cut; the
  // defaults are the global hard cut. Its choices are in source coordinates (the picture as
  // loaded): they are mapped through the orientation onto the working image, so they stay on
  // their pixels over Rotate and Flip.
  // `framing` puts a margin around the subject and a plate behind it; the default adds neither.
  Image process(double crop_percent = 0.0, SizeMode size_mode = SizeMode::unchanged,
                std::optional<double> tolerance = std::nullopt, RemovalOptions removal = {},
                imaging::Framing framing = {});

  // The settings of the last successful process since the last load, transform or reset.
  [[nodiscard]] std::optional<ProcessSettings> last_settings() const;
  // How the working image lies over the loaded picture.
  [[nodiscard]] Orientation orientation() const;

  // What a click at pixel (icon_x, icon_y) of the last made icon would do. None when no icon was
  // made yet, the point is outside the icon, or the pixel under it is not part of a near-white
  // region of the cropped picture (the subject itself or the padding). Safe to call from any
  // thread; fast enough for pointer motion (the region found last is remembered).
  [[nodiscard]] std::optional<RegionHit> region_at_icon(int icon_x, int icon_y) const;

  [[nodiscard]] static Image _remove_white_background(const Image& image,
                                                      std::optional<double> tolerance);
  [[nodiscard]] static Image _trim_to_content(const Image& image);

  // Where the exports of the last processed icon take each size from: for a vector picture the
  // vector rendered at that size, otherwise the processed picture at its own resolution (crop,
  // removal and trim of the last process, before the fit). None before a process.
  [[nodiscard]] std::shared_ptr<imaging::IconSource> icon_source() const;
  // icon_source() when the last processed icon comes from a vector picture; none otherwise.
  [[nodiscard]] std::shared_ptr<imaging::IconSource> vector_icon_source() const;

  // Writes the processed image as one PNG file at `path`, whatever its name's extension, replacing
  // the file whole or not at all. False when there is no processed image or the write failed
  // (reported as "Save Failed").
  bool save_single(const std::filesystem::path& path);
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
  bool replace_working(Image (*transform)(const Image&), Orientation (Orientation::*turn)() const,
                       imaging::Turn vector_turn);
  // Drops what the last make left for exports and region_at_icon; called under the lock.
  void forget_last_make();
  // A copy of a slot's handle, taken under the lock.
  template <class T>
  T read_slot(const T& slot) const;

  // What region_at_icon needs from the last make, and the region it found last.
  struct RegionContext;
  struct RegionCache;

  ErrorHandler& error_handler_;

  mutable std::mutex lock_;
  std::optional<Image> original_image_;
  std::optional<Image> original_backup_;
  std::optional<Image> processed_image_;
  std::optional<std::string> original_path_;
  Orientation orientation_;
  std::shared_ptr<const RegionContext> region_context_;
  std::unique_ptr<RegionCache> region_cache_;

  // Full-resolution exports and last_settings. The vector the working image was rendered from
  // (with the turns since), and what the last process worked on and with, kept beside
  // processed_image_.
  struct LastProcess {
    Image working;
    ProcessSettings settings;
    Orientation orientation;  // how `working` lay over the source, for the settings' choices
    std::optional<imaging::VectorOrigin> vector;
  };
  std::optional<imaging::VectorOrigin> vector_;
  std::optional<LastProcess> last_process_;
  mutable std::shared_ptr<imaging::IconSource> icon_source_;
  // The removal's marks before its choices, from the last make on the working image, and the
  // regions that makes and region_at_icon found on it: a click adds a choice only, and its make
  // starts from them.
  mutable imaging::RemovalMemory removal_memory_;
};

// The process-wide processor.
extern VeskelProcessor processor;

}  // namespace glimmora
