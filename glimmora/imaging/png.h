// Encoding an image as a PNG file.
#pragma once

#include <cstdint>
#include <vector>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// 8-bit RGBA PNG.
[[nodiscard]] std::vector<std::uint8_t> encode_png(const Image& img);

}  // namespace glimmora::imaging
