// The background region: what a flood fill from the image's border reaches.
#pragma once

#include <cstdint>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// How the fill may go on beyond its threshold: into a pixel whose squared distance to white is at
// most `white_limit` and whose colour differs from the filled neighbour it is entered from by at
// most `step`. A soft shadow fades in small steps and is followed; an outline is one large step
// and holds the fill back. A negative step turns this off.
struct FillGradient {
  double step = -1.0;
  std::int64_t white_limit = -1;
};

// One byte per pixel, row after row: 1 where the pixel can be reached from the image's border
// through edge-sharing neighbours that are within `threshold` of `colour` or fully transparent
// (or that `gradient` lets in), 0 elsewhere. Corners do not connect, so a one-pixel diagonal
// outline holds the fill back.
[[nodiscard]] std::vector<std::uint8_t> fill_from_border(const Image& src, const Rgb& colour,
                                                         double threshold,
                                                         FillGradient gradient = {});

namespace detail {

// The bits of fill_marks' bytes.
inline constexpr std::uint8_t FILL_OPEN = 1;        // within the threshold, or transparent
inline constexpr std::uint8_t FILL_GRADIENT = 2;    // within the gradient's white limit
inline constexpr std::uint8_t FILL_NEAR_WHITE = 4;  // see FillNotes
inline constexpr std::uint8_t FILL_REACHED = 8;     // reached by the fill
inline constexpr std::uint8_t FILL_KNOWN = 16;      // the other bits are known
inline constexpr std::uint8_t FILL_QUIET = 32;      // see FillNotes

// What fill_marks notes of each pixel it reads besides what the fill needs, so that a caller
// that needs to know it for the pixels reached need not read them again.
struct FillNotes {
  // FILL_NEAR_WHITE: the squared distance to white is at most this (none for -1).
  std::int64_t near_white_limit = -1;
  // FILL_QUIET: the squared distance to `quiet_colour` is at most `quiet_limit` (none when
  // negative).
  Rgb quiet_colour{255, 255, 255};
  double quiet_limit = -1.0;
};

// fill_from_border's work with what it learns of each pixel kept, one byte per pixel. The fill
// reads only the pixels it reaches and their edge neighbours: those are FILL_KNOWN, the others 0.
[[nodiscard]] std::vector<std::uint8_t> fill_marks(const Image& src, const Rgb& colour,
                                                   double threshold, FillGradient gradient,
                                                   const FillNotes& notes);

}  // namespace detail

}  // namespace glimmora::imaging
