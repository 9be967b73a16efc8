// The background's colour and noise, read from the outermost rows and columns of an image.
#pragma once

#include <array>
#include <cstdint>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

using Rgb = std::array<std::uint8_t, 3>;

struct BackgroundEstimate {
  Rgb colour{255, 255, 255};
  // The median distance of the border's pixels from `colour`: 0 for a clean background, about
  // 6 for JPEG-like noise of +-6 levels. A subject touching part of the border does not move it.
  double noise = 0.0;
  // The distance from `colour` within which 95 % of the border's background pixels lie (those
  // within the fill threshold that the median noise gives), rounded up. Noise that is the same in
  // every channel (a photo's grain) reaches further than twice its median distance.
  double spread = 0.0;

  // Pixels this close to `colour` are background with no trace of the subject in them: twice the
  // median noise, or the spread where that reaches further.
  [[nodiscard]] double noise_floor() const;
  // The largest distance from `colour` across which the background fill still grows: above the
  // noise, below the faint outlines (15 to 20 levels) that enclose a light subject.
  [[nodiscard]] double fill_threshold() const;
};

// The per-channel median and the noise of the opaque pixels in the two outermost rows and
// columns; white with no noise when there is none.
[[nodiscard]] BackgroundEstimate estimate_background(const Image& src);

// The Euclidean distance between the colour of `px` and `colour`.
[[nodiscard]] double colour_distance(const std::uint8_t* px, const Rgb& colour);

}  // namespace glimmora::imaging
