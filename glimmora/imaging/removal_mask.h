// The removal's mask: which pixels of the picture become background before any shadow or rim
// grows around them. A pixel is near-white for the removal's limit; with Background::border it
// must also be reached by the fill from the border. The user's choices then keep or remove whole
// white regions, and the marks of a fill can be packed four to a byte for RemovalMemory, which
// spares the next removal of the same picture the fill. Internal to imaging/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_choices.h"
#include "glimmora/imaging/removal_memory.h"
#include "glimmora/imaging/removal_options.h"

namespace glimmora::imaging::detail {

// Whether any pixel of `src` is near-white for `limit`; stops at the first one found. Without one
// no option removes anything, and a photo with no white in it costs one read.
bool any_near_white(const Image& src, std::int64_t limit);

// The pixels to remove, one byte each: near-white for `limit`, and with Background::border also
// reached by the fill from the border. Those within the background's noise, a squared distance of
// at most `noise_limit` (none when negative) from `background_colour`, are marked
// kBackgroundItself, the others 1. With Background::border and `edge` given, the fill also lists
// in `*edge` the removed pixels beside kept ones, in index order, when it can do so within half a
// byte a pixel (it leaves `*edge` as it is otherwise).
ByteMap removed_mask(const Image& src, std::int64_t limit, Background background,
                     const BackgroundEstimate& bg, const Rgb& background_colour, double noise_limit,
                     std::optional<std::vector<std::uint32_t>>* edge);

// Applies `choices` in order to the removal's marks: the near-white pixels of each one's region
// become removed (kBackgroundItself or 1, as in removed_mask) or kKept, so a later choice on the
// same region overrides an earlier one. The regions are taken from `memory` when it holds them, and
// left in it otherwise.
void apply_choices(const Image& src, ByteMap& mask, const RegionRule& rule,
                   const std::vector<RemovalChoice>& choices, const Rgb& background_colour,
                   double noise_limit, RemovalMemory* memory);

// Marks of 0 to 3 packed four to a byte, pixel i in bits 2 (i % 4) and up of byte i / 4;
// none when a mark is larger.
std::optional<PackedMarks> pack_marks(const ByteMap& marks);

// The marks that pack_marks packed, one byte each again.
ByteMap unpack_marks(const PackedMarks& packed);

}  // namespace glimmora::imaging::detail
