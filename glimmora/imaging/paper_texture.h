// The texture that tells a photographed subject from the paper's shadow: the paper is flat, noise
// only, and a shadow on it fades smoothly, while a white cow's flank or a grey bird's feathers
// step from pixel to pixel everywhere. Internal to imaging/.
#pragma once

#include <cstdint>

#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/image.h"

namespace glimmora::imaging::detail {

class Texture {
 public:
  // Measures `src` by how sharply its colour bends at each pixel, across and down: the second
  // difference with the neighbours on either side, summed over the channels. A smooth fade does
  // not bend, however steep. A bend is big when it exceeds the paper's: the bend that 90 % of
  // the bends at removed pixels (`marks` 1 or kBackgroundItself) of the picture's outer frame stay
  // within, and at least kLeastBigBend. The pixels are measured when asked about: the shadow's
  // growth asks about a few thousand, beside the paper, on a picture of millions.
  Texture(const Image& src, const ByteMap& marks);

  // Whether at least kTexturedShare of the bends in the 5 x 5 window around pixel (x, y) are big.
  [[nodiscard]] bool textured(int x, int y) const;

  // The paper's biggest bend that is not big (levels, summed over the channels).
  [[nodiscard]] int paper_bend() const { return paper_bend_; }

 private:
  // How many of pixel (x, y)'s two bends are big.
  [[nodiscard]] int big_bends(int x, int y) const;

  Image src_;
  int paper_bend_ = 0;
};

}  // namespace glimmora::imaging::detail
