// PhotoHint: a line on the preview, after Make Icon, for a picture that looks like a photograph
// made without the removal options for photographs: it names them, so that a user who opened a
// photo finds them without the manual. It changes nothing by itself.
#pragma once

#include <memory>

#include "glimmora/imaging/removal_options.h"
#include "glimmora/photo.h"
#include "glimmora/preview_logic.h"
#include "tk/interp.h"

namespace glimmora {

class PhotoHint {
 public:
  // The canvas tag of the hint, and its text.
  static constexpr const char* TAG = "photo_hint";
  static constexpr const char* TEXT =
      "A photo? Try Keep inner white + Smooth edges + Remove shadows";

  // Draws on `preview`'s canvas, which must outlive it.
  PhotoHint(tk::Interp& root, PreviewLogic& preview) : root_(root), preview_(preview) {}
  PhotoHint(const PhotoHint&) = delete;
  PhotoHint& operator=(const PhotoHint&) = delete;

  // An icon was made (`icon`, on the canvas now) with `options`, of a picture that does or does
  // not look like a photograph: the hint shows with that icon when the picture does and the
  // options are not all three of those for photographs, and goes otherwise.
  void after_make(bool photograph, const imaging::RemovalOptions& options,
                  std::shared_ptr<Photo> icon);
  // Draws the hint again where the canvas now has room for it (after a resize); it goes for good
  // once the canvas shows anything but its icon.
  void draw();
  [[nodiscard]] bool shown() const { return icon_ != nullptr; }

 private:
  tk::Interp& root_;
  PreviewLogic& preview_;
  // The icon the hint was shown with, while it is still shown.
  std::shared_ptr<Photo> icon_;
};

// Whether `options` are the three for photographs: inner white kept, edges smooth, shadows
// removed.
[[nodiscard]] bool photo_options(const imaging::RemovalOptions& options);

}  // namespace glimmora
