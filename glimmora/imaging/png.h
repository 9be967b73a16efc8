// Encoding an image as a PNG file.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// 8-bit RGBA PNG.
[[nodiscard]] std::vector<std::uint8_t> encode_png(const Image& img);

namespace detail {
// The two writers encode_png chooses between: rows filtered and the whole file built in memory
// (photographs, soft shading), or libvips' streaming writer with unfiltered rows (flat artwork,
// very large pictures).
[[nodiscard]] std::vector<std::uint8_t> encode_png_in_memory(const Image& img);
[[nodiscard]] std::vector<std::uint8_t> encode_png_streamed(const Image& img);
}  // namespace detail

// Makes the PNG file of a picture fitted and centred in a side x side square.
using PngMaker = std::function<std::vector<std::uint8_t>(int side)>;

}  // namespace glimmora::imaging
