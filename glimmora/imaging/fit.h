// Resizing: fit-and-pad into an icon square, preview sizing, nearest-neighbour magnification.
#pragma once

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// The largest size inside target with the aspect ratio of w x h kept: one side equals the
// target's side, the other is scaled in proportion, rounded, never 0 and never above the target.
[[nodiscard]] Size fitted_size(int w, int h, Size target);

// Resizes to exactly width x height with Lanczos3, premultiplying alpha around the resize.
[[nodiscard]] Image resize_lanczos(const Image& src, int width, int height);

// Scales `src` to fitted_size and centres it on a fully transparent target-sized canvas at
// ((tw - w) / 2, (th - h) / 2), rounded down. Pixels are copied as they are.
[[nodiscard]] Image fit_and_pad(const Image& src, Size target);

// The size of a preview that fits inside max_size x max_size and is never enlarged.
[[nodiscard]] Size preview_size(int w, int h, int max_size);

// `src` resized to preview_size with Lanczos3 (itself when that is its own size).
[[nodiscard]] Image fit_within(const Image& src, int max_size);

// The actual-size preview scale: 8 when the larger side is at most 48, else 1.
[[nodiscard]] int actual_size_scale(int w, int h);

// Each pixel repeated scale x scale times (nearest neighbour).
[[nodiscard]] Image magnify_nearest(const Image& src, int scale);

}  // namespace glimmora::imaging
