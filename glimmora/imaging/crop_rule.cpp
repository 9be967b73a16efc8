#include "glimmora/imaging/crop_rule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace glimmora::imaging {

namespace {

// Cuts toward zero. Values outside int's range (only reachable with absurd crop amounts) are
// clamped first, so the conversion is always defined.
int cut(double v) {
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  if (std::isnan(v)) {
    return 0;
  }
  return static_cast<int>(std::trunc(std::clamp(v, lo, hi)));
}

}  // namespace

std::optional<Size> target_size(std::string_view size_mode) {
  for (const auto& entry : SIZE_MAP) {
    if (entry.name == size_mode) {
      return entry.target;
    }
  }
  return std::nullopt;
}

std::optional<Box> crop_rule(int w, int h, double crop_percent, std::string_view size_mode) {
  if (!(crop_percent > 0)) {  // also refuses NaN
    return std::nullopt;
  }
  const double p = crop_percent / 100.0;
  const std::optional<Size> target = target_size(size_mode);
  if (!target) {
    const int cx = cut(w * p);
    const int cy = cut(h * p);
    return Box{cx, cy, w - cx, h - cy};
  }
  const double aspect = static_cast<double>(target->width) / target->height;
  double crop_w = 0;
  double crop_h = 0;
  if (static_cast<double>(w) / h > aspect) {
    crop_h = h;
    crop_w = h * aspect;
  } else {
    crop_w = w;
    crop_h = w / aspect;
  }
  crop_w *= 1.0 - p;
  crop_h *= 1.0 - p;
  const double left = (w - crop_w) / 2;
  const double top = (h - crop_h) / 2;
  return Box{cut(left), cut(top), cut(left + crop_w), cut(top + crop_h)};
}

}  // namespace glimmora::imaging
