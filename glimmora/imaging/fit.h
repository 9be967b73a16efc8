// Fit-and-pad: an image scaled into an icon square and centred on a transparent canvas.
#pragma once

#include <functional>

#include <cstdint>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// The largest size inside target with the aspect ratio of w x h kept: one side equals the
// target's side, the other is scaled in proportion, rounded, never 0 and never above the target.
[[nodiscard]] Size fitted_size(int w, int h, Size target);

// Scales `src` to fitted_size and centres it on a fully transparent target-sized canvas at
// ((tw - w) / 2, (th - h) / 2), rounded down. Pixels are copied as they are.
[[nodiscard]] Image fit_and_pad(const Image& src, Size target);

// Gives a picture fitted into a side x side square and centred on a transparent square of that
// side, for each side asked: fit_and_pad of one icon, or each side made from a better source.
using SquareMaker = std::function<Image(int side)>;

namespace detail {

// `src` copied onto a transparent canvas of `target` at ((tw - w) / 2, (th - h) / 2); pixels that
// near-white removal with `limit` clears get alpha 0, their colour kept.
[[nodiscard]] Image paste_centered(const Image& src, Size target, std::int64_t limit);

}  // namespace detail

}  // namespace glimmora::imaging
