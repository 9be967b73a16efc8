#include "glimmora/imaging/background_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace glimmora::imaging {

namespace {

constexpr int kBorderDepth = 2;
constexpr double kMinFillThreshold = 12.0;

// The smallest value whose cumulative count passes half of `total`.
int histogram_median(const std::vector<std::int64_t>& histogram, std::int64_t total) {
  std::int64_t seen = 0;
  for (std::size_t v = 0; v < histogram.size(); ++v) {
    seen += histogram[v];
    if (2 * seen > total) {
      return static_cast<int>(v);
    }
  }
  return 0;
}

// Calls visit(px) once for every pixel within kBorderDepth of an edge.
template <class Visit>
void for_each_border_pixel(const Image& src, Visit&& visit) {
  const int w = src.width();
  const int h = src.height();
  const int depth_y = std::min(kBorderDepth, h);
  const int depth_x = std::min(kBorderDepth, w);
  for (int y = 0; y < h; ++y) {
    const bool edge_row = y < depth_y || y >= h - depth_y;
    for (int x = 0; x < w; ++x) {
      if (edge_row || x < depth_x || x >= w - depth_x) {
        visit(src.pixel(x, y));
      } else {
        x = w - depth_x - 1;  // skip to the right-hand columns
      }
    }
  }
}

}  // namespace

double colour_distance(const std::uint8_t* px, const Rgb& colour) {
  const int dr = px[0] - colour[0];
  const int dg = px[1] - colour[1];
  const int db = px[2] - colour[2];
  return std::sqrt(static_cast<double>(dr * dr + dg * dg + db * db));
}

namespace {

// The fill threshold for a noise floor of `floor`.
double fill_threshold_for(double floor) {
  return std::max(kMinFillThreshold, 1.5 * floor);
}

}  // namespace

double BackgroundEstimate::noise_floor() const {
  // Twice the median distance covers nearly all of noise that differs between the channels
  // (uniform +-6 reaches 10.4 at most); the spread covers the rest.
  return std::max(2.0 * noise, spread);
}

double BackgroundEstimate::fill_threshold() const {
  return fill_threshold_for(noise_floor());
}

BackgroundEstimate estimate_background(const Image& src) {
  BackgroundEstimate estimate;
  if (src.empty()) {
    return estimate;
  }
  // The opaque border pixels, gathered once: on a large picture each row's few border pixels
  // lie far apart in memory, and the passes below would each wait for them again.
  std::vector<std::array<std::uint8_t, 4>> border;
  for_each_border_pixel(src, [&](const std::uint8_t* px) {
    if (px[3] != 0) {
      border.push_back({px[0], px[1], px[2], px[3]});
    }
  });
  const auto total = static_cast<std::int64_t>(border.size());
  if (total == 0) {
    return estimate;
  }
  std::vector<std::vector<std::int64_t>> channels(3, std::vector<std::int64_t>(256, 0));
  for (const auto& px : border) {
    for (int c = 0; c < 3; ++c) {
      ++channels[c][px[c]];
    }
  }
  for (int c = 0; c < 3; ++c) {
    estimate.colour[c] = static_cast<std::uint8_t>(histogram_median(channels[c], total));
  }
  std::vector<std::int64_t> distances(443, 0);  // sqrt(3 * 255^2) < 442
  for (const auto& px : border) {
    ++distances[static_cast<std::size_t>(std::lround(colour_distance(px.data(), estimate.colour)))];
  }
  estimate.noise = histogram_median(distances, total);

  // The spread: among the pixels within the fill threshold of the median noise alone (so that a
  // subject touching the border does not count), the distance 95 % of them lie within.
  const double selected = fill_threshold_for(2.0 * estimate.noise);
  std::vector<std::int64_t> reach(443, 0);
  std::int64_t counted = 0;
  for (const auto& px : border) {
    const double d = colour_distance(px.data(), estimate.colour);
    if (d <= selected) {
      ++reach[static_cast<std::size_t>(std::ceil(d))];
      ++counted;
    }
  }
  std::int64_t seen = 0;
  for (std::size_t d = 0; d < reach.size() && counted > 0; ++d) {
    seen += reach[d];
    if (20 * seen >= 19 * counted) {
      estimate.spread = static_cast<double>(d);
      break;
    }
  }
  return estimate;
}

}  // namespace glimmora::imaging
