// The window's photos: RGBA images blended over the preview's checkerboard into opaque pixels
// (on any thread), then put into Tk photo images (on the UI thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glimmora/imaging/image.h"
#include "tk/interp.h"
#include "tk/photo.h"

namespace glimmora {

// `img` blended over the checkerboard (palette::CHECKER_SIZE, CHECKER_LIGHT, CHECKER_DARK) that
// starts at its top-left corner, as tightly packed opaque RGBA. Tk blends photos with alpha in
// software on every redraw; an opaque photo of the same pixels is many times cheaper to show.
[[nodiscard]] std::vector<std::uint8_t> composite_over_checkerboard(const imaging::Image& img);

// True when `a` and `b` are the same pixels (a copy of the same stored image).
[[nodiscard]] bool same_image(const imaging::Image& a, const imaging::Image& b);

// The pixels of a photo to be: composite_over_checkerboard of an image, with its size. Made on
// any thread (the worker prepares them), turned into a Photo on the UI thread.
struct PhotoPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};
[[nodiscard]] PhotoPixels photo_pixels(const imaging::Image& img);

// A Tk photo of PhotoPixels. Made on the UI thread; its size is fixed when it is made.
class Photo {
 public:
  Photo(tk::Interp& interp, const PhotoPixels& pixels);
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  // The Tk image name, for canvas image items.
  [[nodiscard]] const std::string& name() const { return photo_.name(); }

 private:
  tk::Photo photo_;
  int width_;
  int height_;
};

}  // namespace glimmora
