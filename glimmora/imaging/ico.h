// The Windows icon container: several sizes of one picture in one file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/png.h"

namespace glimmora::imaging {

// The sizes of the entries of the exported ICO file, largest first.
inline constexpr int ICO_SIZES[] = {256, 128, 64, 48, 32, 24, 16};

// A Windows icon file with one entry per size (1 to 256): each entry is `img` fitted and padded
// to its size; the 256 entry is stored as an RGBA PNG, the others as 32-bit BMP with an AND mask.
[[nodiscard]] std::vector<std::uint8_t> encode_ico(const Image& img,
                                                   std::span<const int> sizes = ICO_SIZES);
// The same with each entry made by `square`.
[[nodiscard]] std::vector<std::uint8_t> encode_ico(const SquareMaker& square,
                                                   std::span<const int> sizes = ICO_SIZES);
// The same with the PNG entry's file made by `png` (which encodes square's picture).
[[nodiscard]] std::vector<std::uint8_t> encode_ico(const SquareMaker& square, const PngMaker& png,
                                                   std::span<const int> sizes = ICO_SIZES);

}  // namespace glimmora::imaging
