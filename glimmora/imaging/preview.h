// Preview sizing: fitting into the preview canvas, and the magnified actual-size view.
#pragma once

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// The size of a preview that fits inside max_size x max_size and is never enlarged.
[[nodiscard]] Size preview_size(int w, int h, int max_size);

// `src` resized to preview_size with Lanczos3 (itself when that is its own size).
[[nodiscard]] Image fit_within(const Image& src, int max_size);

// The actual-size preview scale: 8 when the larger side is at most 48, else 1.
[[nodiscard]] int actual_size_scale(int w, int h);

// Each pixel repeated scale x scale times (nearest neighbour).
[[nodiscard]] Image magnify_nearest(const Image& src, int scale);

}  // namespace glimmora::imaging
