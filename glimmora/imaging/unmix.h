// Un-mixing a pixel from a background colour: the alpha and colour that, laid over the
// background, give the pixel back.
#pragma once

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

// `alpha` of a pixel whose own alpha is `own`, rounded.
inline std::uint8_t scaled_alpha(double alpha, std::uint8_t own) {
  return static_cast<std::uint8_t>(std::lround(alpha * own));
}

// The un-mixed pixel of each colour over `bg`, remembered for the colours met last: background
// to remove holds few distinct colours, and each costs divisions to un-mix.
class UnmixMemo {
 public:
  explicit UnmixMemo(const Rgb& bg) : bg_(bg) {}

  // Writes the un-mixed colour and alpha of `px` to `out`.
  void apply(const std::uint8_t* px, std::uint8_t* out) {
    const std::array<std::uint8_t, 4>& value = cache_.get(px, [this](const std::uint8_t* p) {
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
  PixelCache<std::array<std::uint8_t, 4>, 12> cache_;
};

}  // namespace detail

}  // namespace glimmora::imaging
