#include "glimmora/imaging/removal_choices.h"

#include <algorithm>

#include "glimmora/imaging/pixel_ops.h"
#include "glimmora/imaging/white_removal.h"

namespace glimmora::imaging {

bool RegionRule::near_white(const std::uint8_t* px) const {
  return detail::distance_to_white_squared(px) <= near_white_limit;
}

bool RegionRule::enters(const std::uint8_t* px, const std::uint8_t* from) const {
  if (background == Background::all) {
    return near_white(px);
  }
  if (px[3] == 0 || detail::distance_squared(px, fill_colour.data()) <= open_limit) {
    return true;
  }
  return near_white(px) && detail::distance_squared(px, from) <= step_limit;
}

RegionRule region_rule(std::optional<double> tolerance, Background background,
                       const BackgroundEstimate& estimate) {
  RegionRule rule;
  rule.background = background;
  rule.near_white_limit = detail::white_limit(tolerance);
  rule.fill_colour = estimate.colour;
  const double threshold = estimate.fill_threshold();
  rule.open_limit = detail::whole_squared_limit(threshold * threshold);
  rule.step_limit = detail::whole_squared_limit(SHADOW_STEP * SHADOW_STEP);
  return rule;
}

const std::vector<std::size_t>& RegionFinder::find(int x, int y) {
  found_.clear();
  const int w = src_.width();
  const int h = src_.height();
  if (x < 0 || y < 0 || x >= w || y >= h || !rule_.near_white(src_.pixel(x, y))) {
    return found_;
  }
  if (stamp_.empty() || current_ == UINT32_MAX) {
    stamp_.assign(static_cast<std::size_t>(w) * h, 0);
    current_ = 0;
  }
  ++current_;
  const auto start = static_cast<std::size_t>(y) * w + x;
  stamp_[start] = current_;
  found_.push_back(start);
  // found_ doubles as the queue: every pixel in it has its neighbours looked at once.
  for (std::size_t next = 0; next < found_.size(); ++next) {
    const std::size_t i = found_[next];
    const int px = static_cast<int>(i % w);
    const int py = static_cast<int>(i / w);
    const std::uint8_t* from = src_.pixel(px, py);
    auto visit = [&](int nx, int ny) {
      const std::size_t n = static_cast<std::size_t>(ny) * w + nx;
      if (stamp_[n] != current_ && rule_.enters(src_.pixel(nx, ny), from)) {
        stamp_[n] = current_;
        found_.push_back(n);
      }
    };
    if (px > 0) {
      visit(px - 1, py);
    }
    if (px + 1 < w) {
      visit(px + 1, py);
    }
    if (py > 0) {
      visit(px, py - 1);
    }
    if (py + 1 < h) {
      visit(px, py + 1);
    }
  }
  return found_;
}

}  // namespace glimmora::imaging
