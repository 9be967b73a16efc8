// The rim of a removal with smooth edges. A soft grey shadow that goes on fading beyond the
// removed pixels joins them (mark_shadows); then the pixels within SMOOTH_RIM_WIDTH of the removed
// ones, ring by ring, get the alpha of their place between the background and the subject's colour
// further in, and their colour recovered (smooth_rim). Internal to imaging/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/image.h"

namespace glimmora::imaging::detail {

// How far, in levels, a shadow's colour may lie from a shade of the background (at least the
// background's noise floor): see mark_shadows.
inline constexpr double kShadowGreyDeviation = 3.0;

// Grows kShadow marks in `removed` from the removed pixels into what follows them as a soft grey
// shadow: a pixel joins from an edge neighbour already removed or in the shadow when it is a shade
// of the background that continues the neighbour's fade as the constants above say. So a shadow
// darker than the tolerance, which lies beyond the near-white pixels, is un-mixed like them
// instead of staying an opaque light grey around the subject. Returns, in index order, the removed
// pixels that had a kept edge neighbour before and the shadow's pixels: between them, every
// removed pixel that has a kept edge neighbour now.
std::vector<std::size_t> mark_shadows(const Image& src, ByteMap& removed, const Rgb& bg,
                                      double floor, double grey_deviation,
                                      std::optional<std::vector<std::size_t>> known_edge);

// The rim's pixels (the rings around the removed ones, see rings_around) and their values, in
// index order: each gets the alpha of its place between the background and the subject's colour
// further in, and its colour recovered. `removed` holds the removed pixels and the shadow, `edge`
// those of them beside kept pixels (see mark_shadows).
void smooth_rim(const Image& src, ByteMap& removed, std::vector<std::size_t> edge,
                std::int64_t limit, const Rgb& bg, double same_as_bg,
                std::vector<std::size_t>& rim_index, std::vector<std::uint32_t>& rim_value);

}  // namespace glimmora::imaging::detail
