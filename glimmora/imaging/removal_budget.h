// How much memory making an icon takes, per pixel of the decoded picture, for each removal: what a
// caller that runs several makes side by side counts before it starts one.
#pragma once

#include <cstdint>

#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_options.h"

namespace glimmora::imaging {

// The most memory a make holds at once beyond the picture it is given, in bytes per pixel of it,
// whatever the picture shows: the removal's marks and rim, the fill's lists, and the result when
// it keeps the picture's own size. bench/removal_peak.cpp measures it on noise and a photo and
// fails when a make needs more.
[[nodiscard]] double removal_bytes_per_pixel(const RemovalOptions& options);

// The memory a make of a decoded `size` picture with `options` needs at most: the decoded RGBA
// picture, a turned copy of it, and removal_bytes_per_pixel.
[[nodiscard]] std::uint64_t make_memory(Size size, const RemovalOptions& options);

}  // namespace glimmora::imaging
