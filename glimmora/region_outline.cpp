#include "glimmora/region_outline.h"

#include <array>
#include <optional>
#include <unordered_map>

namespace glimmora {

namespace {

struct Edge {
  int x0, y0, x1, y1;
};

// The edges leaving each corner, by corner (at most two, where pieces touch at a corner).
using EdgesLeaving = std::unordered_map<std::int64_t, std::array<int, 2>>;

std::int64_t corner_key(int x, int y, int width) {
  return static_cast<std::int64_t>(y) * (static_cast<std::int64_t>(width) + 1) + x;
}

// Every pixel edge between a set pixel of `mask` and one that is not, directed clockwise round
// the set pixels (on screen, y down): each corner then has as many edges leaving it as arriving.
// None when there are more than `max_edges`.
std::optional<std::vector<Edge>> boundary_edges(const std::vector<std::uint8_t>& mask, int width,
                                                int height, std::size_t max_edges) {
  auto set = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < width && y < height &&
           mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)] != 0;
  };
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
        return std::nullopt;
      }
    }
  }
  return edges;
}

EdgesLeaving edges_leaving(const std::vector<Edge>& edges, int width) {
  EdgesLeaving leaving;
  leaving.reserve(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    auto [it, added] = leaving.try_emplace(corner_key(edges[i].x0, edges[i].y0, width),
                                           std::array<int, 2>{-1, -1});
    it->second[it->second[0] < 0 ? 0 : 1] = static_cast<int>(i);
  }
  return leaving;
}

// The corners met walking the loop of edges that starts with edge `first`, marking its edges
// used. At a corner where two pieces touch, the walk takes the right turn: the loop then stays
// round one piece instead of crossing into the other.
OutlineLoop walk_loop(const std::vector<Edge>& edges, const EdgesLeaving& leaving,
                      std::vector<bool>& used, std::size_t first, int width) {
  OutlineLoop corners;
  int at = static_cast<int>(first);
  while (true) {
    used[static_cast<std::size_t>(at)] = true;
    const Edge& e = edges[static_cast<std::size_t>(at)];
    corners.emplace_back(e.x0, e.y0);
    if (e.x1 == edges[first].x0 && e.y1 == edges[first].y0) {
      break;
    }
    const std::array<int, 2>& next = leaving.at(corner_key(e.x1, e.y1, width));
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
  return corners;
}

// Only the corners of a loop: drops each point whose neighbours lie on one straight line with it.
OutlineLoop turning_points(const OutlineLoop& corners) {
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
  return loop;
}

}  // namespace

std::vector<OutlineLoop> mask_outlines(const std::vector<std::uint8_t>& mask, int width, int height,
                                       std::size_t max_edges) {
  const std::optional<std::vector<Edge>> edges = boundary_edges(mask, width, height, max_edges);
  if (!edges) {
    return {};
  }
  const EdgesLeaving leaving = edges_leaving(*edges, width);
  std::vector<bool> used(edges->size(), false);
  std::vector<OutlineLoop> loops;
  for (std::size_t first = 0; first < edges->size(); ++first) {
    if (!used[first]) {
      loops.push_back(turning_points(walk_loop(*edges, leaving, used, first, width)));
    }
  }
  return loops;
}

}  // namespace glimmora
