// The one-byte marks a removal writes for each pixel of the picture, shared by the passes that
// find the removed pixels (removal_mask), grow the shadow and the rim around them (removal_rim)
// and build the result's rows (RemovedRows). 0 is a kept pixel; removed pixels carry a mark
// below kRingMark, the rim's rings kRingMark and up. Internal to imaging/.
#pragma once

#include <cstdint>
#include <cstring>

namespace glimmora::imaging::detail {

// The ring of a pixel further in than the rim (see ring_of).
inline constexpr std::uint8_t kInterior = 255;
// Marks a pixel of the removed mask that is a shadow beyond the near-white ones.
inline constexpr std::uint8_t kShadow = 2;
// Marks a removed pixel that is the background itself (within the noise floor of the colour
// un-mixed from): smooth edges only clear its alpha.
inline constexpr std::uint8_t kBackgroundItself = 3;
// Marks a near-white pixel that a choice keeps: it stays as it is, no shadow or rim grows into
// it, and for the rim around removed pixels it is part of the subject.
inline constexpr std::uint8_t kKept = 4;
// After rings_around, the mask holds each pixel's ring: kRingMark + k for a pixel k steps (corners
// included) from the nearest removed one, up to the rim's width; removed pixels keep their own
// marks below kRingMark and pixels further in stay 0.
inline constexpr std::uint8_t kRingMark = 16;

// Eight mask bytes as one word.
inline std::uint64_t load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether any of the eight bytes of `v` is 0.
inline bool has_zero_byte(std::uint64_t v) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  return ((v - kOnes) & ~v & kHighs) != 0;
}

// The ring of a pixel from its mask byte: 0 for a removed pixel, kInterior beyond the rim.
inline std::uint8_t ring_of(std::uint8_t mark) {
  if (mark == 0 || mark == kKept) {
    return kInterior;
  }
  return mark < kRingMark ? 0 : static_cast<std::uint8_t>(mark - kRingMark);
}

}  // namespace glimmora::imaging::detail
