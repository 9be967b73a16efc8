// The live preview canvas: a photo centred over a checkerboard that ends at its edges, framed,
// with a dashed guide of what the crop will keep.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/palette.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/image.h"
#include "glimmora/photo.h"
#include "tk/interp.h"

namespace glimmora {

// x / d rounded toward minus infinity (also for negative x), for d > 0.
[[nodiscard]] constexpr int floor_divide(int x, int d) {
  return x >= 0 ? x / d : -((d - 1 - x) / d);
}

class PreviewLogic {
 public:
  static constexpr int STAND_IN_WIDTH = 600;
  static constexpr int STAND_IN_HEIGHT = 500;
  static constexpr const char* GUIDE_COLOR = palette::GUIDE_RED;
  static constexpr const char* FRAME_COLOR = palette::BORDER;

  /*
   * PreviewLogic --
   *   Side effects: sets the canvas background to `dark` and binds its <Configure> event to
   *   _on_resize.
   */
  PreviewLogic(tk::Interp& interp, std::string canvas);
  PreviewLogic(const PreviewLogic&) = delete;
  PreviewLogic& operator=(const PreviewLogic&) = delete;

  /*
   * display --
   *   Shows `photo` centred on the canvas over the checkerboard, with the crop guide when
   *   crop_percent > 0 and a frame on top; a null photo leaves the canvas empty.
   * Side effects:
   *   Replaces the canvas items. When the same photo is shown again on a canvas of the same size,
   *   the checkerboard and photo items stay and only the guide and the frame are drawn anew
   *   (the same picture, in the same stacking order, without rebuilding 1 000+ squares).
   */
  void display(std::shared_ptr<Photo> photo, double crop_percent = 0.0,
               imaging::SizeMode size_mode = imaging::SizeMode::unchanged);

  // The handler of <Configure>: shows the current picture again with the size mode it was given,
  // then calls after_resize (when set), for what the window draws over the picture.
  void _on_resize();
  std::function<void()> after_resize;
  // Called on every <Configure> of the canvas, with or without a picture (after the redraw).
  std::function<void()> on_canvas_resize;

  void _draw_checkerboard(int x, int y, int w, int h);
  void _draw_crop_overlay(int x, int y, int w, int h, double crop_percent,
                          imaging::SizeMode size_mode);
  [[nodiscard]] static std::optional<imaging::Box> _calculate_crop_dimensions(
      int w, int h, double crop_percent, imaging::SizeMode size_mode);

  // The canvas size used for centring: Tk's, or the stand-in while the canvas has no size yet.
  [[nodiscard]] std::pair<int, int> canvas_size() const;
  // The canvas point of the shown photo's top-left corner; none while no photo is drawn.
  [[nodiscard]] std::optional<std::pair<int, int>> photo_origin() const;
  // The pixel of an icon of `icon` size under canvas point (x, y), when the photo shown is that
  // icon magnified by a whole factor; none off the icon or while another picture is shown.
  [[nodiscard]] std::optional<std::pair<int, int>> icon_pixel_at(int x, int y,
                                                                 imaging::Size icon) const;

  const std::string canvas;
  std::shared_ptr<Photo> current_photo;
  std::vector<std::string> crop_overlay_ids;
  std::vector<std::string> checkerboard_ids;
  double crop_percent = 0.0;
  // The size mode the current picture was displayed with (the resize redraw uses it).
  imaging::SizeMode size_mode = imaging::SizeMode::unchanged;
  const int checker_size = palette::CHECKER_SIZE;
  const std::string light = palette::CHECKER_LIGHT;
  const std::string dark = palette::CHECKER_DARK;
  // The canvas item of the photo and of the frame ("" when not drawn).
  std::string photo_id;
  std::string frame_id;

 private:
  std::string create_item(std::vector<tk::Obj>& words);
  void delete_items(std::vector<std::string>& ids);

  tk::Interp& interp_;
  tk::Command resize_command_;
  // What the checkerboard and photo items were drawn for.
  const Photo* drawn_photo_ = nullptr;
  int drawn_width_ = -1;
  int drawn_height_ = -1;
};

}  // namespace glimmora
