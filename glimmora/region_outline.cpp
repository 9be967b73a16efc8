#include "glimmora/region_outline.h"

#include <array>
#include <unordered_map>

namespace glimmora {

namespace {

struct Edge {
  int x0, y0, x1, y1;
};

}  // namespace

std::vector<OutlineLoop> mask_outlines(const std::vector<std::uint8_t>& mask, int width, int height,
                                       std::size_t max_edges) {
  auto set = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < width && y < height &&
           mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)] != 0;
  };
  // Every pixel edge between a set pixel and one that is not, directed clockwise round the set
  // pixels (on screen, y down): each corner then has as many edges leaving it as arriving.
  std::vector<Edge> edges;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!set(x, y)) {
        continue;
      }
      if (!set(x, y - 1))
        edges.push_back({x, y, x + 1, y});
      if (!set(x + 1, y))
        edges.push_back({x + 1, y, x + 1, y + 1});
      if (!set(x, y + 1))
        edges.push_back({x + 1, y + 1, x, y + 1});
      if (!set(x - 1, y))
        edges.push_back({x, y + 1, x, y});
      if (edges.size() > max_edges) {
        return {};
      }
    }
  }
  // The edges leaving each corner (at most two, where pieces touch at a corner).
  auto key = [&](int x, int y) {
    return static_cast<std::int64_t>(y) * (static_cast<std::int64_t>(width) + 1) + x;
  };
  std::unordered_map<std::int64_t, std::array<int, 2>> leaving;
  leaving.reserve(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    auto [it, added] =
        leaving.try_emplace(key(edges[i].x0, edges[i].y0), std::array<int, 2>{-1, -1});
    it->second[it->second[0] < 0 ? 0 : 1] = static_cast<int>(i);
  }
  std::vector<bool> used(edges.size(), false);
  std::vector<OutlineLoop> loops;
  for (std::size_t first = 0; first < edges.size(); ++first) {
    if (used[first]) {
      continue;
    }
    OutlineLoop corners;
    int at = static_cast<int>(first);
    while (true) {
      used[static_cast<std::size_t>(at)] = true;
      const Edge& e = edges[static_cast<std::size_t>(at)];
      corners.emplace_back(e.x0, e.y0);
      if (e.x1 == edges[first].x0 && e.y1 == edges[first].y0) {
        break;
      }
      // At a corner where two pieces touch, take the right turn: the loop then stays round one
      // piece instead of crossing into the other.
      const std::array<int, 2>& next = leaving.at(key(e.x1, e.y1));
      int chosen = -1;
      for (const int candidate : next) {
        if (candidate < 0 || used[static_cast<std::size_t>(candidate)]) {
          continue;
        }
        const Edge& c = edges[static_cast<std::size_t>(candidate)];
        const int cross = (e.x1 - e.x0) * (c.y1 - c.y0) - (e.y1 - e.y0) * (c.x1 - c.x0);
        if (chosen < 0 || cross > 0) {
          chosen = candidate;
        }
      }
      if (chosen < 0) {
        break;  // cannot happen for a mask's edges; ends the loop rather than spin
      }
      at = chosen;
    }
    // Only the corners: drop each point whose neighbours lie on one straight line with it.
    OutlineLoop loop;
    const std::size_t n = corners.size();
    for (std::size_t i = 0; i < n; ++i) {
      const auto& p = corners[(i + n - 1) % n];
      const auto& q = corners[i];
      const auto& r = corners[(i + 1) % n];
      if ((q.first - p.first) * (r.second - q.second) !=
          (q.second - p.second) * (r.first - q.first)) {
        loop.push_back(q);
      }
    }
    loops.push_back(std::move(loop));
  }
  return loops;
}

}  // namespace glimmora
