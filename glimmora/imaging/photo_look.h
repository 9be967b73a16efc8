// Telling a photograph on paper from artwork on white, so that the window can point a user who
// opened a photograph to the removal options made for photographs.
#pragma once

#include <filesystem>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// Whether `img` looks like a photograph on paper: opaque, with a near-white border that either
// has a photograph's grain (95 % of it two levels or more from its colour) or came from a JPEG file
// (`from_jpeg`), whose paper is seldom as clean as artwork's white.
[[nodiscard]] bool looks_like_photograph(const Image& img, bool from_jpeg);

// Whether the file at `path` begins as a JPEG file does. False when it cannot be read.
[[nodiscard]] bool is_jpeg_file(const std::filesystem::path& path);

}  // namespace glimmora::imaging
