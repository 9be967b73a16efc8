// The background region: what a flood fill from the image's border reaches.
#pragma once

#include <cstdint>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// One byte per pixel, row after row: 1 where the pixel can be reached from the image's border
// through edge-sharing neighbours that are within `threshold` of `colour` or fully transparent,
// 0 elsewhere. Corners do not connect, so a one-pixel diagonal outline holds the fill back.
[[nodiscard]] std::vector<std::uint8_t> fill_from_border(const Image& src, const Rgb& colour,
                                                         double threshold);

}  // namespace glimmora::imaging
