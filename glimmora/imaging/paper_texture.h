// The texture that tells a photographed subject from the paper's shadow: the paper is flat, noise
// only, and a shadow on it fades smoothly, while a white cow's flank or a grey bird's feathers
// step from pixel to pixel everywhere. Internal to imaging/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/image.h"

namespace glimmora::imaging::detail {

class Texture {
 public:
  // Measures `src` by how sharply its colour bends at each pixel, across and down: the second
  // difference with the neighbours on either side, summed over the channels. A smooth fade does
  // not bend, however steep. A bend is big when it exceeds the paper's: the bend that 90 % of
  // the bends at removed pixels (`marks` 1 or kBackgroundItself) of the picture's outer frame stay
  // within, and at least kLeastBigBend. The pixels' bends are measured when first asked for: the
  // shadow's growth asks about few of them.
  Texture(const Image& src, const ByteMap& marks);

  // Whether at least kTexturedShare of the bends in the 5 x 5 window around pixel (x, y) are big.
  [[nodiscard]] bool textured(int x, int y);

  // The paper's biggest bend that is not big (levels, summed over the channels).
  [[nodiscard]] int paper_bend() const { return paper_bend_; }

 private:
  static constexpr std::uint8_t kUnmeasured = 255;
  // The bends are kept for blocks of kBlockSize pixels in a row (by index), each stored when
  // first asked about: a shadow costs about the blocks it touches, not a byte per pixel.
  static constexpr int kBlockShift = 12;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockShift;
  // How many of pixel (x, y)'s two bends are big, measured now if not yet.
  std::uint8_t big_at(int x, int y);

  Image src_;
  int paper_bend_ = 0;
  std::vector<std::uint32_t> blocks_;  // per block: 1 + its place in measured_, or 0
  // Per pixel of the stored blocks: how many of its two bends are big, or kUnmeasured.
  std::vector<std::uint8_t> measured_;
};

}  // namespace glimmora::imaging::detail
