#include "glimmora/imaging/removal_budget.h"

#include <algorithm>
#include <cmath>

namespace glimmora::imaging {

double removal_bytes_per_pixel(const RemovalOptions& options) {
  // Every near-white pixel with hard edges is cut as the fit reads the pixels: at most a result
  // at the picture's size (4). The fill from the border adds its marks (1) and its lists, and
  // smooth edges the rim: its pixels and values (8), the shadow's and the edge's lists while they
  // grow. Each figure is the measured worst with a byte to spare.
  if (options.edges == Edges::smooth) {
    return 13.0;
  }
  return options.background == Background::border ? 9.0 : 5.0;
}

std::uint64_t make_memory(Size size, const RemovalOptions& options) {
  const auto pixels = static_cast<std::uint64_t>(std::max(size.width, 0)) *
                      static_cast<std::uint64_t>(std::max(size.height, 0));
  // The decoded picture and a turned copy: four bytes a pixel each.
  const auto per_pixel =
      static_cast<std::uint64_t>(std::ceil(8.0 + removal_bytes_per_pixel(options)));
  return pixels * per_pixel;
}

}  // namespace glimmora::imaging
