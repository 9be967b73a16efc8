// Un-mixing a pixel from a background colour: the alpha and colour that, laid over the
// background, give the pixel back.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/pixel_cache.h"

namespace glimmora::imaging {

using Colour = std::array<double, 3>;

// The smallest alpha in [0, 1] for which some colour in [0, 255] over `bg` gives `px`: 0 for the
// background itself, 1 as soon as one channel cannot be reached with any less.
[[nodiscard]] double least_alpha(const std::uint8_t* px, const Rgb& bg);

// Where `px` lies on the line from `bg` (0) to `subject` (1), clamped to [0, 1].
[[nodiscard]] double alpha_towards(const std::uint8_t* px, const Rgb& bg, const Colour& subject);

// The colour c with c * alpha + bg * (1 - alpha) = px, rounded and clamped to [0, 255]; the
// pixel's own colour when alpha is 0.
void recover_colour(const std::uint8_t* px, const Rgb& bg, double alpha, std::uint8_t* out);

namespace detail {

// `px` with each channel lighter than `bg` brought down to it, alpha kept. A removed pixel of a
// photograph's paper that is lighter than the paper holds its noise or a JPEG's ringing beside an
// edge, not a colour laid over it: above an off-white paper the least alpha would make two levels
// of it half opaque, a speckled halo around the subject.
inline void no_lighter_than(const std::uint8_t* px, const Rgb& bg, std::uint8_t* out) {
  for (int c = 0; c < 3; ++c) {
    out[c] = static_cast<std::uint8_t>(std::min<int>(px[c], bg[c]));
  }
  out[3] = px[3];
}

// `alpha` of a pixel whose own alpha is `own`, rounded.
inline std::uint8_t scaled_alpha(double alpha, std::uint8_t own) {
  return static_cast<std::uint8_t>(std::lround(alpha * own));
}

// The un-mixed pixel of each colour over `bg`, remembered for the colours met last: background
// to remove holds few distinct colours, and each costs divisions to un-mix.
class UnmixMemo {
 public:
  // With `lighter_is_noise`, a pixel's channels lighter than `bg` count as `bg` (see
  // no_lighter_than).
  explicit UnmixMemo(const Rgb& bg, bool lighter_is_noise = false)
      : bg_(bg), lighter_is_noise_(lighter_is_noise) {}

  // Writes the un-mixed colour and alpha of `px` to `out`.
  void apply(const std::uint8_t* px, std::uint8_t* out) {
    const std::array<std::uint8_t, 4>& value = cache_.get(px, [this](const std::uint8_t* given) {
      std::uint8_t darker[4];
      const std::uint8_t* p = given;
      if (lighter_is_noise_) {
        no_lighter_than(given, bg_, darker);
        p = darker;
      }
      std::array<std::uint8_t, 4> unmixed;
      const double alpha = least_alpha(p, bg_);
      recover_colour(p, bg_, alpha, unmixed.data());
      unmixed[3] = scaled_alpha(alpha, p[3]);
      return unmixed;
    });
    std::memcpy(out, value.data(), 4);
  }

 private:
  Rgb bg_;
  bool lighter_is_noise_;
  PixelCache<std::array<std::uint8_t, 4>, 12> cache_;
};

}  // namespace detail

}  // namespace glimmora::imaging
