// Photos: displayable toolkit images made from RGBA images. The window provides the factory;
// without one (the command line tool) no photos are made.
#pragma once

#include <memory>

#include "glimmora/imaging/image.h"

namespace glimmora {

class Photo {
 public:
  virtual ~Photo() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
};

class PhotoFactory {
 public:
  virtual ~PhotoFactory() = default;
  // Makes a photo of `img`. May be called from any thread; photos are made on the UI thread.
  // Returns nullptr when the photo cannot be made (for example when the window has closed).
  virtual std::shared_ptr<Photo> make_photo(const imaging::Image& img) = 0;
};

}  // namespace glimmora
