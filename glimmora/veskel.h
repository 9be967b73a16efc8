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
#include "glimmora/choice_history.h"
#include "glimmora/export_naming.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/icon_set.h"
#include "glimmora/imaging/icon_source.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/removal_options.h"
#include "glimmora/imaging/remove_background.h"
#include "glimmora/imaging/white_removal.h"
#include "glimmora/orientation.h"
#include "glimmora/region_lookup.h"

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

// What export_icon_set wrote.
struct IconSetExport {
  std::vector<std::string> paths;
  // The entry sizes for which the processed image was enlarged, ascending, and its longer side.
  std::vector<int> enlarged_sizes;
  int longer_side = 0;
  // Lines for the user about how the set was made (an opaque set put on white, say).
  std::vector<std::string> notes;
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
  // their pixels over Rotate and Flip. The clicks in force (click_at_icon, less what Undo took
  // back) follow the given choices: glimmora-cli passes its choices here and has no clicks, the
  // window passes none and clicks. The history is read when the make starts, together with the
  // working image, so a make that runs after a load never carries the clicks made before it.
  // `framing` puts a margin around the subject and a plate behind it; the default adds neither.
  Image process(double crop_percent = 0.0, SizeMode size_mode = SizeMode::unchanged,
                std::optional<double> tolerance = std::nullopt, RemovalOptions removal = {},
                imaging::Framing framing = {});

  // The settings of the last successful process since the last load, transform or reset; its
  // choices are those given followed by the clicks in force, as the make used them.
  [[nodiscard]] std::optional<ProcessSettings> last_settings() const;
  // How the working image lies over the loaded picture.
  [[nodiscard]] Orientation orientation() const;

  // What a click at pixel (icon_x, icon_y) of the last made icon would do. None when no icon was
  // made yet, the point is outside the icon, or the pixel under it is not part of a near-white
  // region of the cropped picture (the subject itself or the padding). Safe to call from any
  // thread; fast enough for pointer motion (the region found last is remembered).
  [[nodiscard]] std::optional<RegionHit> region_at_icon(int icon_x, int icon_y) const;

  // A click at pixel (icon_x, icon_y) of the last made icon: adds the choice that flips the
  // region region_at_icon shows there to the clicks in force, which the next make applies, and
  // drops what Undo took back. False, changing nothing, where region_at_icon has none. The
  // clicks belong to the picture: a load or Reset forgets them, Rotate and Flip keep them on
  // their pixels.
  bool click_at_icon(int icon_x, int icon_y);
  // Takes back the latest click in force, or puts back the one taken back last; false when
  // there is none.
  bool undo_click();
  bool redo_click();
  [[nodiscard]] bool can_undo_click() const;
  [[nodiscard]] bool can_redo_click() const;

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

  ErrorHandler& error_handler_;

  mutable std::mutex lock_;
  std::optional<Image> original_image_;
  std::optional<Image> original_backup_;
  std::optional<Image> processed_image_;
  std::optional<std::string> original_path_;
  Orientation orientation_;
  // What region_at_icon needs from the last make, and the region it found last.
  RegionLookup region_lookup_;
  // The user's clicks on this picture, in source coordinates, with what Undo took back.
  ChoiceHistory clicks_;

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
