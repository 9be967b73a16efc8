// How the subject sits in its icon square: a margin kept free around it, and a plate behind it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// The shape of the plate behind the subject; none leaves the square transparent.
enum class PlateShape { none, square, rounded, circle };

using Rgb = std::array<std::uint8_t, 3>;

inline constexpr double MAX_MARGIN_PERCENT = 40.0;
inline constexpr Rgb WHITE_RGB = {255, 255, 255};

// The margin and the plate. The default leaves every icon as it is without them.
struct Framing {
  // Free space on each side of the subject, in per cent of the square's side (0 to 40).
  double margin_percent = 0.0;
  PlateShape plate = PlateShape::none;
  Rgb plate_colour = WHITE_RGB;

  // Whether the icon differs from one without framing.
  [[nodiscard]] bool active() const { return margin_percent > 0.0 || plate != PlateShape::none; }
  // The colour an opaque icon is put on: the plate's, else white.
  [[nodiscard]] Rgb backdrop() const {
    return plate == PlateShape::none ? WHITE_RGB : plate_colour;
  }
  bool operator==(const Framing&) const = default;
};

// The side of the square the subject is fitted into inside a `side` square: the side less the
// margin on both sides, never below one pixel.
[[nodiscard]] int framed_inner_side(int side, const Framing& framing);

// How much of the pixel (x, y) of a `side` square the plate `shape` covers, 0 to 1. The rounded
// square is a superellipse, whose curvature grows continuously from the straight sides into the
// corners; its edge and the circle's are anti-aliased by the distance to the outline.
[[nodiscard]] double plate_coverage(PlateShape shape, int side, int x, int y);

// `inner` (the subject fitted into a framed_inner_side square, or smaller) centred on a `side`
// square that holds the plate, composited over it. Without a plate the square is transparent.
[[nodiscard]] Image frame_square(const Image& inner, int side, const Framing& framing);

// `src` over an opaque `colour`: every pixel becomes colour x (1 - alpha) + pixel x alpha.
[[nodiscard]] Image flatten_on(const Image& src, const Rgb& colour);

// The names glimmora-cli and the window use: "none", "square", "rounded", "circle".
[[nodiscard]] std::string_view to_string(PlateShape shape);
[[nodiscard]] std::optional<PlateShape> plate_shape_from_string(std::string_view name);
// "#RRGGBB" (or "RRGGBB", either case) as a colour; none for anything else.
[[nodiscard]] std::optional<Rgb> parse_hex_colour(std::string_view text);
// The colour as "#rrggbb".
[[nodiscard]] std::string hex_colour(const Rgb& colour);

}  // namespace glimmora::imaging
