// Un-mixing a pixel from a background colour: the alpha and colour that, laid over the
// background, give the pixel back.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "glimmora/imaging/background_estimate.h"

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
  explicit UnmixMemo(const Rgb& bg) : bg_(bg), entries_(kSize) {}

  // Writes the un-mixed colour and alpha of `px` to `out`.
  void apply(const std::uint8_t* px, std::uint8_t* out) {
    std::uint32_t colour;
    std::memcpy(&colour, px, sizeof colour);
    const std::uint64_t key = std::uint64_t{colour} | kValid;
    Entry& e = entries_[(colour * 0x9E3779B1u) >> (32 - kBits)];
    if (e.key != key) {
      const double alpha = least_alpha(px, bg_);
      recover_colour(px, bg_, alpha, e.value.data());
      e.value[3] = scaled_alpha(alpha, px[3]);
      e.key = key;
    }
    std::memcpy(out, e.value.data(), 4);
  }

 private:
  static constexpr int kBits = 12;
  static constexpr std::size_t kSize = std::size_t{1} << kBits;
  static constexpr std::uint64_t kValid = std::uint64_t{1} << 32;
  struct Entry {
    std::uint64_t key = 0;  // the colour with kValid set once filled
    std::array<std::uint8_t, 4> value{};
  };
  Rgb bg_;
  std::vector<Entry> entries_;
};

}  // namespace detail

}  // namespace glimmora::imaging
