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

}  // namespace glimmora::imaging
