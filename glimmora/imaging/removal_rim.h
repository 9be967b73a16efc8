// The rim of a removal with smooth edges. A soft grey shadow that goes on fading beyond the
// removed pixels joins them (mark_shadows); then the pixels within SMOOTH_RIM_WIDTH of the removed
// ones, ring by ring, get the alpha of their place between the background and the subject's colour
// further in, and their colour recovered (smooth_rim). Pixels are listed by their index
// (y · width + x) in 32 bits, so the picture must have fewer than 2^32 pixels: a list then costs
// at most four bytes a pixel, and the rim eight with its values. Internal to imaging/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_options.h"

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
std::vector<std::uint32_t> mark_shadows(const Image& src, ByteMap& removed, const Rgb& bg,
                                        double floor, double grey_deviation,
                                        std::optional<std::vector<std::uint32_t>> known_edge);

// The pixels of one ring of the rim in index order, where each row's pixels start among them
// (height + 1 entries), and their values.
struct RimRing {
  std::vector<std::uint32_t> pixels;
  std::vector<std::size_t> row_start;
  std::vector<std::uint32_t> values;
};

// The rim: ring k (1 to SMOOTH_RIM_WIDTH) at index k; index 0 is empty. Each rim pixel lies in
// one ring.
using Rim = std::vector<RimRing>;

// The rim's pixels (the rings around the removed ones, see rings_around) and their values: each
// gets the alpha of its place between the background and the subject's colour further in, and
// its colour recovered. `removed` holds the removed pixels and the shadow, `edge` those of them
// beside kept pixels (see mark_shadows). With `lighter_is_noise` (a photograph's paper), a pixel
// beside a subject darker than the background gets no alpha from what it has above the
// background (see no_lighter_than): it overshoots both, as a JPEG's ringing does.
[[nodiscard]] Rim smooth_rim(const Image& src, ByteMap& removed, std::vector<std::uint32_t> edge,
                             std::int64_t limit, const Rgb& bg, double same_as_bg,
                             bool lighter_is_noise = false);

// The value of rim pixel (x, y) of a `width`-wide picture, whose mark says it is in ring `ring`.
[[nodiscard]] std::uint32_t rim_value_at(const Rim& rim, int ring, int x, int y, int width);

}  // namespace glimmora::imaging::detail
