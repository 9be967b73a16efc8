// Lossless quarter turn and mirrors.
#pragma once

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

[[nodiscard]] Image rotate_90_clockwise(const Image& src);
[[nodiscard]] Image mirror_left_right(const Image& src);
[[nodiscard]] Image mirror_top_bottom(const Image& src);

}  // namespace glimmora::imaging
