// Contrast of two colours by the WCAG 2 formula: relative luminance of sRGB colours, and the
// ratio (L1 + 0.05) / (L2 + 0.05) of the lighter to the darker. 4.5 : 1 is the least for text.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace glimmora::fixtures {

inline constexpr double READABLE_TEXT = 4.5;

// An sRGB channel in [0, 1] on the linear scale.
inline double linear_channel(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance of red, green and blue in [0, 1].
inline double relative_luminance(const std::array<double, 3>& rgb) {
  return 0.2126 * linear_channel(rgb[0]) + 0.7152 * linear_channel(rgb[1]) +
         0.0722 * linear_channel(rgb[2]);
}

// "#rrggbb" as red, green and blue in [0, 1]; throws on anything else.
inline std::array<double, 3> hex_rgb(const std::string& hex) {
  if (hex.size() != 7 || hex[0] != '#') {
    throw std::invalid_argument("not a #rrggbb colour: " + hex);
  }
  std::array<double, 3> rgb{};
  for (int i = 0; i < 3; ++i) {
    rgb[i] = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
  }
  return rgb;
}

inline double contrast_ratio(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  const double la = relative_luminance(a);
  const double lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace glimmora::fixtures
