// Opening a user's image file safely and converting it to 8-bit sRGB RGBA.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "glimmora/imaging/error.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/limits.h"
#include "glimmora/imaging/svg.h"

namespace glimmora::imaging {

// Must run once before any decode or encode (sets up libvips and blocks its untrusted loaders).
// Safe to call more than once.
void init_imaging(const char* argv0);

// Decodes the first frame of the regular file at `path` (the name is taken literally: no load
// options are read from it), applies the EXIF orientation and any embedded ICC profile, and
// converts it to 8-bit sRGB RGBA; pixels without alpha get 255. Throws LoadError (what() says
// why in words a user understands), or ImagingError when a later step fails.
// An SVG document (plain or gzip-compressed) gives its rendering at VECTOR_WORKING_SIDE.
[[nodiscard]] Image decode_file(const std::string& path);

// What a file holds: its pixels, and for an SVG document also the document, so that each icon
// size can be rendered from the vector.
struct Picture {
  Image image;
  std::optional<VectorDocument> vector;
};
[[nodiscard]] Picture decode_picture(const std::string& path);

// decode_file for a first look: only as large as needed to fit inside max_size x max_size
// (never enlarged; max_size 0 decodes the full image). JPEG and WebP are decoded at a reduced
// scale and other formats shrunk while they load, so a large picture can be shown long before
// its full decode is done.
[[nodiscard]] Image decode_file_reduced(const std::string& path, int max_size);

// The width and height that the header of the image file at `path` declares, read without
// decoding a pixel (before the EXIF orientation turns them); none when no loader here reads the
// header (decode_file then says why). For planning how much memory a decode will take.
[[nodiscard]] std::optional<Size> read_image_size(const std::string& path);

}  // namespace glimmora::imaging
