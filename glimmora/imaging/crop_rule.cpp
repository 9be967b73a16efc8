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

SizeMode parse_size_mode(std::string_view label) {
  for (const SizeModeEntry& entry : SIZE_MAP) {
    if (entry.name == label) {
      return entry.mode;
    }
  }
  return SizeMode::unchanged;
}

namespace {

const SizeModeEntry& entry_of(SizeMode mode) {
  for (const SizeModeEntry& entry : SIZE_MAP) {
    if (entry.mode == mode) {
      return entry;
    }
  }
  return SIZE_MAP.front();  // every enumerator is in the table; this is never reached
}

}  // namespace

std::string_view size_mode_label(SizeMode mode) {
  return entry_of(mode).name;
}

std::optional<Size> target_size(SizeMode mode) {
  return entry_of(mode).target;
}

std::optional<Box> crop_rule(int w, int h, double crop_percent, SizeMode size_mode) {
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
