// Tk photo images filled from RGBA pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tk/interp.h"
#include "tk/post.h"

namespace tk {

// Owns one photo image (`image create photo`). Made on the UI thread. Destroying it deletes the
// image; when that happens on another thread the deletion is posted to the UI thread (and skipped
// once the loop has ended), so a worker may drop the last reference safely.
class Photo {
 public:
  // An empty photo of the given size (transparent pixels).
  explicit Photo(Interp& interp, int width = 0, int height = 0);
  // A photo holding a copy of `rgba`: `height` rows of `width` pixels of 4 bytes (R, G, B, A),
  // rows `stride` bytes apart.
  Photo(Interp& interp, const std::uint8_t* rgba, int width, int height, int stride);
  Photo(const Photo&) = delete;
  Photo& operator=(const Photo&) = delete;
  ~Photo();

  // The image name, for -image options and canvas image items.
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] int width() const;
  [[nodiscard]] int height() const;

  // Replaces size and every pixel with a copy of `rgba` (alpha kept as given). UI thread only.
  // Throws std::invalid_argument for negative sizes or a stride below width * 4.
  void put_rgba(const std::uint8_t* rgba, int width, int height, int stride);
  // The pixels as tightly packed RGBA rows. UI thread only.
  [[nodiscard]] std::vector<std::uint8_t> get_rgba() const;

 private:
  Interp& interp_;
  Poster poster_;
  std::string name_;
};

}  // namespace tk
