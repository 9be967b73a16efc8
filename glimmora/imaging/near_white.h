// Whether one pixel of a picture is near-white: the pixels a removal takes away, and the only ones
// on which a choice picks a white region.
#pragma once

#include <optional>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// Whether pixel (x, y) of `picture` lies within `tolerance` of white (none means WHITE_TOLERANCE),
// by the same rule as remove_white_background; its alpha is not looked at. (x, y) must lie inside
// the picture.
[[nodiscard]] bool is_near_white(const Image& picture, int x, int y,
                                 std::optional<double> tolerance);

}  // namespace glimmora::imaging
