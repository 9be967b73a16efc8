// The macOS icon container (.icns): an "icns" header and typed entries, each holding a PNG.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/png.h"

namespace glimmora::imaging {

// One entry type of an ICNS file and the side of its square picture in pixels. The @2x types
// (ic11-ic14) hold the double-density picture of the size below them.
struct IcnsType {
  std::string_view code;  // four characters
  int pixels;
};
inline constexpr IcnsType ICNS_TYPES[] = {
    {"icp4", 16},  {"ic11", 32},  {"icp5", 32},  {"ic12", 64},  {"icp6", 64},   {"ic07", 128},
    {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024},
};

// The classic 128 px pair that readers older than the PNG types understand: run-length coded RGB
// ("it32") and its 8-bit alpha mask ("t8mk"), holding the same pixels as "ic07".
inline constexpr int ICNS_CLASSIC_SIZE = 128;

// An ICNS file with one PNG entry for each of ICNS_TYPES, each made from `img` by fit_and_pad,
// then the classic 128 px pair. Entries of the same size share the same PNG bytes.
[[nodiscard]] std::vector<std::uint8_t> encode_icns(const Image& img);
// The same with each entry made by `square`.
[[nodiscard]] std::vector<std::uint8_t> encode_icns(const SquareMaker& square);
// The same with each PNG entry's file made by `png` (which encodes square's picture).
[[nodiscard]] std::vector<std::uint8_t> encode_icns(const SquareMaker& square, const PngMaker& png);

}  // namespace glimmora::imaging
