// The background removal written as plainly as its rules read: one step after another over every
// pixel, with no threads, no caches and no shortcuts. Tests compare remove_background with it pixel
// for pixel; a change to a rule is made here first, then in the fast code.
#pragma once

#include <optional>

#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_options.h"

namespace glimmora::imaging::plain {

// What remove_background(src, tolerance, options) must give, step by step:
// 1. Near-white: a pixel whose squared distance to white is at most tolerance² (42 when none).
//    Without a near-white pixel the picture stays as it is.
// 2. The background's colour and noise are read from the border (estimate_background). The colour
//    to un-mix from is that colour when it is near-white, else white; so are the noise floor and
//    the distance below which a colour counts as the background's.
// 3. Removed: Background::all takes every near-white pixel. Background::border takes the
//    near-white pixels that a breadth-first fill from the border reaches through edge neighbours,
//    entering a pixel that is transparent or within the fill threshold of the border's colour, or a
//    near-white one at most 2 levels away from the pixel it is entered from.
// 4. Choices, in order, remove or keep the near-white pixels of their regions: the pixels reached
//    from the choice's point, when it is near-white, through near-white edge neighbours, or with
//    Background::border through what the border's fill enters.
// 5. Edges::hard clears the removed pixels' alpha and keeps everything else.
// 6. Edges::smooth first grows a soft grey shadow from the removed pixels, then gives the pixels
//    within SMOOTH_RIM_WIDTH (corners included) of the removed ones and the shadow the alpha of
//    their place between the background and the subject's colour further in, ring by ring from the
//    inside out, and un-mixes the removed pixels and the shadow from the background colour; the
//    removed pixels within the noise floor of that colour only lose their alpha. Pixels a choice
//    keeps stay as they are: the shadow and the rim's rings do not pass through them, and the rim
//    counts them with the subject.
[[nodiscard]] imaging::Image remove_background(const imaging::Image& src,
                                               std::optional<double> tolerance,
                                               imaging::RemovalOptions options);

}  // namespace glimmora::imaging::plain
