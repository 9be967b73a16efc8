// The size strip under the preview: the icon just made at the small sizes a desktop shows it at,
// each on a light and on a dark tile, at its real size.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "glimmora/imaging/icon_source.h"
#include "glimmora/imaging/image.h"
#include "tk/interp.h"
#include "tk/photo.h"

namespace glimmora {

inline constexpr int STRIP_SIZES[] = {16, 24, 32, 48, 64};

// `icon` fitted to each of STRIP_SIZES as an export fits it (fit_and_pad from the icon itself,
// never from a smaller size). Runs on any thread: the worker prepares these.
[[nodiscard]] std::vector<imaging::Image> strip_icons(const imaging::Image& icon);
// Each of STRIP_SIZES made by `source` as an export makes that size: for a vector picture the
// vector rendered at that size, as crisp as the renderer draws it there.
[[nodiscard]] std::vector<imaging::Image> strip_icons(const imaging::IconSource& source);

// Where the strip draws, in canvas pixels. Tiles are squares of the size plus a margin on every
// side; a size's light and dark tile stand side by side, all tiles on one bottom line, each pair's
// label centred under it.
struct StripTile {
  int size;
  bool dark;
  int x, y, side;
};
struct StripLabel {
  int size;
  int center_x, top;
};
struct StripLayout {
  std::vector<StripTile> tiles;
  std::vector<StripLabel> labels;
  int width = 0;
  int height = 0;
};
inline constexpr int STRIP_TILE_MARGIN = 4;
inline constexpr int STRIP_PAIR_GAP = 2;   // between a size's light and dark tile
inline constexpr int STRIP_SIZE_GAP = 10;  // between two sizes
[[nodiscard]] StripLayout strip_layout(int label_height);

class SizeStrip {
 public:
  /*
   * SizeStrip --
   *   Creates the strip's canvas at `canvas_path` (not packed), as tall as the layout needs for
   *   its largest tile and labels, whether it shows an icon or not.
   */
  SizeStrip(tk::Interp& interp, std::string canvas_path);
  SizeStrip(const SizeStrip&) = delete;
  SizeStrip& operator=(const SizeStrip&) = delete;

  /*
   * show --
   *   Shows `icons` (one per STRIP_SIZES entry, in that order), each as a photo of its own
   *   pixels on a light and on a dark tile. UI thread.
   * Side effects:
   *   Replaces the canvas items and the photos; throws std::invalid_argument for a wrong count.
   */
  void show(std::span<const imaging::Image> icons);
  // Deletes the items and the photos: the row stays, empty.
  void clear();

  [[nodiscard]] bool empty() const { return photos_.empty(); }
  // The photos shown, one per size in STRIP_SIZES order (none when empty).
  [[nodiscard]] const std::vector<std::unique_ptr<tk::Photo>>& photos() const { return photos_; }

  const std::string canvas;
  const StripLayout layout;

 private:
  tk::Interp& interp_;
  std::vector<std::unique_ptr<tk::Photo>> photos_;
};

}  // namespace glimmora
