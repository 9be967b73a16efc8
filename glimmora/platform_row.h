// The row under the size strip: the icon just made as each platform shows it (a taskbar, the
// Dock, a launcher's masks, a home screen, a browser tab), so that a subject cut by a mask or
// lost on a dark bar is seen before exporting.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "glimmora/imaging/image.h"
#include "tk/interp.h"
#include "tk/photo.h"

namespace glimmora {

class PlatformRow {
 public:
  /*
   * PlatformRow --
   *   Creates the row's canvas at `canvas_path` (not packed), as tall as its tallest view and
   *   its labels, whether it shows an icon or not.
   */
  PlatformRow(tk::Interp& interp, std::string canvas_path);
  PlatformRow(const PlatformRow&) = delete;
  PlatformRow& operator=(const PlatformRow&) = delete;

  /*
   * show --
   *   Shows `views` (one per imaging::ALL_PLATFORM_VIEWS entry, in that order) side by side,
   *   each with its platform's name under it. UI thread.
   * Side effects:
   *   Replaces the canvas items and the photos; throws std::invalid_argument for a wrong count.
   */
  void show(std::span<const imaging::Image> views);
  // Deletes the items and the photos: the row stays, empty.
  void clear();

  [[nodiscard]] bool empty() const { return photos_.empty(); }
  [[nodiscard]] const std::vector<std::unique_ptr<tk::Photo>>& photos() const { return photos_; }

  const std::string canvas;

 private:
  tk::Interp& interp_;
  int label_top_ = 0;
  std::vector<std::unique_ptr<tk::Photo>> photos_;
};

}  // namespace glimmora
