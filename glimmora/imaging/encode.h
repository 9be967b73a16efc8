// Encoding PNG and ICO files, and writing files so that a failure never leaves a half file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// 8-bit RGBA PNG.
[[nodiscard]] std::vector<std::uint8_t> encode_png(const Image& img);

// The sizes of the entries of an ICO file, largest first.
inline constexpr int ICO_SIZES[] = {256, 128, 64, 48, 32, 24, 16};

// A Windows icon file: each entry is `img` fitted and padded to its size; the 256 entry is stored
// as an RGBA PNG, the others as 32-bit BMP with an AND mask.
[[nodiscard]] std::vector<std::uint8_t> encode_ico(const Image& img);

// Writes `bytes` to a temporary file in the target's folder and renames it over `path`.
// Throws std::system_error naming the path; on failure the earlier file is untouched and no
// temporary file is left behind.
void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace glimmora::imaging
