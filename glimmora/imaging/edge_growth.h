// Growing a set of pixels over their edge neighbours, on pictures whose pixels are listed by their
// index (y · width + x) in 32 bits. Internal to imaging/.
#pragma once

#include <cstdint>
#include <vector>

#include "glimmora/imaging/byte_map.h"

namespace glimmora::imaging::detail {

// Calls visit(n, nx, ny) for each edge neighbour (nx, ny), at index n, of pixel `i` of a picture
// `w` x `h`.
template <class Visit>
void for_each_edge_neighbour(std::uint32_t i, int w, int h, Visit&& visit) {
  const int x = static_cast<int>(i % static_cast<std::uint32_t>(w));
  const int y = static_cast<int>(i / static_cast<std::uint32_t>(w));
  if (x > 0) {
    visit(i - 1, x - 1, y);
  }
  if (x + 1 < w) {
    visit(i + 1, x + 1, y);
  }
  if (y > 0) {
    visit(i - static_cast<std::uint32_t>(w), x, y - 1);
  }
  if (y + 1 < h) {
    visit(i + static_cast<std::uint32_t>(w), x, y + 1);
  }
}

// Grows `to` from every pixel listed in `frontier` over the edge neighbours that `enters` takes,
// marking each entered pixel `to` before it is listed.
template <class Enters>
void grow(ByteMap& marks, int w, int h, std::vector<std::uint32_t> frontier, std::uint8_t to,
          Enters&& enters) {
  while (!frontier.empty()) {
    const std::uint32_t i = frontier.back();
    frontier.pop_back();
    for_each_edge_neighbour(i, w, h, [&](std::uint32_t n, int nx, int ny) {
      if (enters(n, nx, ny)) {
        marks[n] = to;
        frontier.push_back(n);
      }
    });
  }
}

}  // namespace glimmora::imaging::detail
