// The icon pipeline: crop, near-white removal, trim, fit and pad.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/framing.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_choices.h"
#include "glimmora/imaging/removal_options.h"
#include "glimmora/imaging/resample.h"

namespace glimmora::imaging {

class RemovalMemory;
namespace detail {
struct ShadowLook;
}  // namespace detail

struct IconSettings {
  // The removal options come last and may be left out: callers that name only the first three
  // get the plain removal.
  IconSettings(double crop = 0.0, SizeMode mode = SizeMode::unchanged,
               std::optional<double> tol = std::nullopt, RemovalOptions options = {})
      : crop_percent(crop), size_mode(mode), tolerance(tol), removal(options) {}

  double crop_percent = 0.0;
  SizeMode size_mode = SizeMode::unchanged;
  std::optional<double> tolerance;  // none: WHITE_TOLERANCE
  RemovalOptions removal;
  // The margin around the subject and the plate behind it; the default adds neither.
  Framing framing;
  // Where the removal keeps what does not depend on the choices for the next make, and finds it
  // from the last one; none: everything is found afresh.
  RemovalMemory* memory = nullptr;
};

// Runs the whole pipeline on `working` without changing it. Throws std::invalid_argument when
// the crop leaves no pixels. The result equals fit_and_pad(trim_to_content(
// remove_white_background(crop))) but is computed without full-size intermediate copies. Other
// removal options replace remove_white_background with remove_background.
// `settings.removal.choices` are on the working image's pixels. With a margin or a plate, the
// subject is fitted into the square inside the margin and put on the plate (frame_square); with
// no size mode, the square's side is the one whose margin leaves the trimmed picture's longer side.
[[nodiscard]] Image make_icon(const Image& working, const IconSettings& settings);

// How make_icon made an icon: where each of its pixels comes from, and what the removal did.
struct IconTrace {
  Box crop;     // the cropped picture, in the working image
  Box content;  // the part of the cropped picture the icon shows
  Box placed;   // where that part lies in the icon, scaled to this box's size
  Size icon;    // the icon's size
  // The removal's marks, one byte per pixel of the cropped picture: a pixel became background
  // where detail::RemovedRows::removes says so. None when the removal of every near-white pixel
  // with hard edges ran (whatever its choices), or when no pixel is near-white.
  std::shared_ptr<const detail::ByteMap> marks;
  // Without marks, the pixels of the cropped picture that choices keep from the removal of every
  // near-white pixel (Background::all with hard edges), when they keep any.
  std::shared_ptr<const detail::KeptPixels> kept;
  // With shadows removed on paper, what the shadow choices grow by; none otherwise.
  std::shared_ptr<const detail::ShadowLook> shadow_look;

  // The column and row of the cropped picture that icon column `i` and row `j` of `placed` show
  // (0 <= i < placed.width(), 0 <= j < placed.height()): the content box sampled at the centre
  // of each icon pixel, the one sampling behind every look-up from the icon.
  [[nodiscard]] int cropped_column(int i) const;
  [[nodiscard]] int cropped_row(int j) const;
  // The pixel of the cropped picture that icon pixel (icon_x, icon_y) shows; none outside
  // `placed` (off the icon or on its padding).
  [[nodiscard]] std::optional<std::pair<int, int>> cropped_at(int icon_x, int icon_y) const;
  // Whether the make turned pixel (x, y) of the cropped picture into background.
  [[nodiscard]] bool removed(int x, int y) const;
  // The shadow on the paper that a click at pixel (x, y) of `cropped` (the picture this make
  // cropped) would flip, when the make removed shadows: a removed shadow, which a keep brings
  // back, or kept pixels that shade the paper, which a remove takes. Empty where there is none.
  [[nodiscard]] std::vector<RegionRun> shadow_region(const Image& cropped, int x, int y) const;
};

// make_icon, telling how it made the icon in `*trace`.
[[nodiscard]] Image make_icon(const Image& working, const IconSettings& settings, IconTrace* trace);

}  // namespace glimmora::imaging
