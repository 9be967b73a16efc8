// Encoding an image as a PNG file.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// 8-bit RGBA PNG.
[[nodiscard]] std::vector<std::uint8_t> encode_png(const Image& img);

// Makes the PNG file of a picture fitted and centred in a side x side square.
using PngMaker = std::function<std::vector<std::uint8_t>(int side)>;

}  // namespace glimmora::imaging
