// The window's photos: RGBA images made opaque over the preview's checkerboard and put into Tk
// photo images on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glimmora/imaging/image.h"
#include "glimmora/photo.h"
#include "tk/interp.h"
#include "tk/photo.h"

namespace glimmora {

// The checkerboard behind every preview: squares of CHECKER_SIZE pixels, light at the top-left.
inline constexpr int CHECKER_SIZE = 18;
inline constexpr std::uint8_t CHECKER_LIGHT = 0x3a;  // #3a3a3a
inline constexpr std::uint8_t CHECKER_DARK = 0x28;   // #282828

// `img` blended over the checkerboard that starts at its top-left corner, as tightly packed
// opaque RGBA. Tk blends photos with alpha in software on every redraw; an opaque photo of the
// same pixels is many times cheaper to show.
[[nodiscard]] std::vector<std::uint8_t> composite_over_checkerboard(const imaging::Image& img);

// A Tk photo behind the processor's Photo interface. Its size is fixed when it is made, so
// width() and height() may be read on any thread.
class TkPhoto : public Photo {
 public:
  TkPhoto(tk::Interp& interp, const std::uint8_t* rgba, int width, int height);
  int width() const override { return width_; }
  int height() const override { return height_; }
  // The Tk image name, for canvas image items.
  [[nodiscard]] const std::string& name() const { return photo_.name(); }

 private:
  tk::Photo photo_;
  int width_;
  int height_;
};

// Makes TkPhotos from any thread: the compositing runs on the calling thread, the Tk photo is
// made on the UI thread while the caller waits.
class TkPhotoFactory : public PhotoFactory {
 public:
  explicit TkPhotoFactory(tk::Interp& interp) : interp_(interp), poster_(interp.poster()) {}
  // nullptr when the UI loop has ended or Tk refuses the photo.
  std::shared_ptr<Photo> make_photo(const imaging::Image& img) override;

 private:
  tk::Interp& interp_;
  tk::Poster poster_;
};

}  // namespace glimmora
