// How much outside input the imaging core accepts: a picture's pixels, a file's bytes and an SVG
// document's length. Plain numbers, so that every part of the program (and the SVG renderer
// process) checks the same ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glimmora::imaging {

// Images whose header declares more pixels than this are refused before any pixel is decoded.
inline constexpr std::uint64_t MAX_PIXELS = 178'956'970;

// A picture file (or standard input) longer than this is refused: it is more than any layout of
// MAX_PIXELS pixels needs, 16-bit RGBA without compression included.
inline constexpr std::uint64_t MAX_FILE_BYTES = std::uint64_t{3} << 29;
inline constexpr char MAX_FILE_BYTES_TEXT[] = "1.5 GB";

// Documents (after any gzip layer is taken off) longer than this are refused: it is the size
// librsvg itself accepts without its "unlimited" switch.
inline constexpr std::size_t MAX_SVG_BYTES = 10 * 1024 * 1024;

}  // namespace glimmora::imaging
