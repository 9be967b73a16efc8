// The benchmarks' reference input: a 4096 x 4096 photo-like picture (smooth colour gradients,
// noise, a near-white border), in memory and as files in the temporary folder.
#pragma once

#include <string>

#include "glimmora/imaging/image.h"

namespace glimmora::bench {

inline constexpr int kReferenceSide = 4096;

// The picture, generated on first use (deterministic: the same pixels in every run).
const imaging::Image& reference_photo();

// The picture saved as `format` ("jpg", "png" or "webp"; JPEG and WebP at quality 90) in the
// temporary folder, written on first use in this process and removed when the process ends.
const std::string& reference_photo_file(const std::string& format);

}  // namespace glimmora::bench
