// The outline of a region of pixels as closed lines along the pixels' edges, for drawing it as
// lines on the canvas (where it can be dashed and animated) rather than as pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace glimmora {

// One closed outline: its corners in pixel-edge coordinates ((0, 0) is the top-left corner of
// pixel (0, 0)), in order, the first not repeated at the end.
using OutlineLoop = std::vector<std::pair<int, int>>;

// The outlines of the set (non-zero) pixels of the `width` x `height` mask, row by row: one loop
// round each piece and one round each hole in it; pixels that touch only at a corner are
// separate pieces. Only corners are listed (no point inside a straight side). Empty when the
// outline has more than `max_edges` pixel edges (too many to draw as lines).
[[nodiscard]] std::vector<OutlineLoop> mask_outlines(const std::vector<std::uint8_t>& mask,
                                                     int width, int height,
                                                     std::size_t max_edges = SIZE_MAX);

}  // namespace glimmora
