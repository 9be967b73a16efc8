/*
 * Describes a pixel over a known background as an opacity and a colour. Either alpha function
 * supplies the opacity, and recover_colour then solves for the colour that goes with it.
 */
#include "glimmora/imaging/unmix.h"

#include <algorithm>
#include <cmath>

namespace glimmora::imaging {

double least_alpha(const std::uint8_t* px, const Rgb& bg) {
  double alpha = 0.0;
  for (int c = 0; c < 3; ++c) {
    const int p = px[c];
    const int b = bg[c];
    if (p < b) {
      // The divisor cannot be 0, since b is above p here: 150 over 200 needs 50 / 200 = 0.25.
      alpha = std::max(alpha, static_cast<double>(b - p) / b);
    } else if (p > b) {
      alpha = std::max(alpha, static_cast<double>(p - b) / (255 - b));
    }
  }
  return std::min(alpha, 1.0);
}

double alpha_towards(const std::uint8_t* px, const Rgb& bg, const Colour& subject) {
  double along = 0.0;
  double length_sq = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double d = subject[c] - bg[c];
    along += (px[c] - bg[c]) * d;
    length_sq += d * d;
  }
  if (length_sq <= 0.0) {
    return 1.0;
  }
  return std::clamp(along / length_sq, 0.0, 1.0);
}

void recover_colour(const std::uint8_t* px, const Rgb& bg, double alpha, std::uint8_t* out) {
  if (alpha <= 0.0) {
    std::copy(px, px + 3, out);
    return;
  }
  for (int c = 0; c < 3; ++c) {
    const double v = (px[c] - bg[c] * (1.0 - alpha)) / alpha;
    // An alpha below least_alpha puts v outside the byte range, hence the clamp.
    out[c] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
  }
}

}  // namespace glimmora::imaging
