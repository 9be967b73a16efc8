#include "glimmora/imaging/framing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/fit.h"

namespace glimmora::imaging {

namespace {

// The exponent of the rounded square's superellipse |u|^n + |v|^n = 1: about the shape of the
// rounded squares that phones and desktops draw their icons on.
constexpr double kSuperellipseExponent = 5.0;

// The distance in pixels from the centre of pixel (x, y) to the outline of `shape` (negative
// inside), for a shape inscribed in a `side` square.
double distance_to_outline(PlateShape shape, int side, int x, int y) {
  const double r = side / 2.0;
  const double u = (x + 0.5 - r) / r;
  const double v = (y + 0.5 - r) / r;
  if (shape == PlateShape::circle) {
    return (std::hypot(u, v) - 1.0) * r;
  }
  // The superellipse's norm N = (|u|^n + |v|^n)^(1/n); its level set N = 1 is the outline, and
  // (N - 1) / |grad N| is the distance to it near the outline.
  const double n = kSuperellipseExponent;
  const double au = std::abs(u);
  const double av = std::abs(v);
  const double norm = std::pow(std::pow(au, n) + std::pow(av, n), 1.0 / n);
  if (norm == 0.0) {
    return -r;
  }
  const double gu = std::pow(au / norm, n - 1.0);
  const double gv = std::pow(av / norm, n - 1.0);
  const double gradient = std::hypot(gu, gv);
  return (norm - 1.0) * r / gradient;
}

std::uint8_t to_byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

int framed_inner_side(int side, const Framing& framing) {
  const double margin = std::clamp(framing.margin_percent, 0.0, MAX_MARGIN_PERCENT);
  const int border = static_cast<int>(std::lround(side * margin / 100.0));
  return std::max(1, side - 2 * border);
}

double plate_coverage(PlateShape shape, int side, int x, int y) {
  switch (shape) {
    case PlateShape::none:
      return 0.0;
    case PlateShape::square:
      return 1.0;
    case PlateShape::rounded:
    case PlateShape::circle:
      return std::clamp(0.5 - distance_to_outline(shape, side, x, y), 0.0, 1.0);
  }
  return 0.0;
}

namespace {

// Half the width, in units of the shape's radius, of `shape` scaled by `factor` on the row at
// height v (also in radius units); negative when the row misses it.
double half_width(PlateShape shape, double v, double factor) {
  const double t = std::abs(v) / factor;
  if (t >= 1.0) {
    return -1.0;
  }
  if (shape == PlateShape::circle) {
    return factor * std::sqrt(1.0 - t * t);
  }
  return factor * std::pow(1.0 - std::pow(t, kSuperellipseExponent), 1.0 / kSuperellipseExponent);
}

// The plate's coverage of each pixel of a row. Both shapes hold the circle of their half side,
// so the shape shrunk by d pixels about its centre lies at least d pixels inside its outline,
// and the shape grown by d pixels holds every point within d of it: only the pixels between the
// two need the distance to the outline.
void row_coverage(PlateShape shape, int side, int y, std::vector<double>& coverage) {
  coverage.assign(static_cast<std::size_t>(side), 0.0);
  if (shape == PlateShape::square) {
    std::fill(coverage.begin(), coverage.end(), 1.0);
    return;
  }
  const double r = side / 2.0;
  const double v = (y + 0.5 - r) / r;
  constexpr double kBand = 1.5;  // pixels
  const double inner = half_width(shape, v, std::max(0.0, 1.0 - kBand / r));
  const double outer = half_width(shape, v, 1.0 + kBand / r);
  for (int x = 0; x < side; ++x) {
    const double u = std::abs((x + 0.5 - r) / r);
    if (u <= inner) {
      coverage[static_cast<std::size_t>(x)] = 1.0;
    } else if (u < outer) {
      coverage[static_cast<std::size_t>(x)] = plate_coverage(shape, side, x, y);
    }
  }
}

}  // namespace

Image frame_square(const Image& inner, int side, const Framing& framing) {
  if (inner.width() > side || inner.height() > side) {
    throw std::invalid_argument("the subject is larger than its framed square");
  }
  const Image placed = detail::paste_centered(inner, Size{side, side}, detail::NO_WHITE_REMOVAL);
  if (framing.plate == PlateShape::none) {
    return placed;
  }
  ImageBuffer out(side, side);
  const Rgb& plate = framing.plate_colour;
  std::vector<double> coverage;
  for (int y = 0; y < side; ++y) {
    const std::uint8_t* src = placed.row(y);
    std::uint8_t* dst = out.row(y);
    row_coverage(framing.plate, side, y, coverage);
    for (int x = 0; x < side; ++x, src += 4, dst += 4) {
      const double ab = coverage[static_cast<std::size_t>(x)];
      // Most pixels are the opaque subject, the plate alone, or outside it: copied.
      if (src[3] == 255 || ab == 0.0) {
        std::copy_n(src, 4, dst);
        continue;
      }
      if (src[3] == 0 && ab == 1.0) {
        std::copy_n(plate.begin(), 3, dst);
        dst[3] = 255;
        continue;
      }
      // The subject over the plate, both with straight (not premultiplied) alpha.
      const double as = src[3] / 255.0;
      const double ao = as + ab * (1.0 - as);
      for (int c = 0; c < 3; ++c) {
        dst[c] = ao > 0.0 ? to_byte((src[c] * as + plate[c] * ab * (1.0 - as)) / ao) : 0;
      }
      dst[3] = to_byte(ao * 255.0);
    }
  }
  return std::move(out).finish();
}

Image flatten_on(const Image& src, const Rgb& colour) {
  ImageBuffer out(src.width(), src.height());
  for (int y = 0; y < src.height(); ++y) {
    const std::uint8_t* in = src.row(y);
    std::uint8_t* dst = out.row(y);
    for (int x = 0; x < src.width(); ++x, in += 4, dst += 4) {
      const unsigned a = in[3];
      for (int c = 0; c < 3; ++c) {
        dst[c] = static_cast<std::uint8_t>((in[c] * a + colour[c] * (255 - a) + 127) / 255);
      }
      dst[3] = 255;
    }
  }
  return std::move(out).finish();
}

std::string_view to_string(PlateShape shape) {
  switch (shape) {
    case PlateShape::none:
      return "none";
    case PlateShape::square:
      return "square";
    case PlateShape::rounded:
      return "rounded";
    case PlateShape::circle:
      return "circle";
  }
  return "none";
}

std::optional<PlateShape> plate_shape_from_string(std::string_view name) {
  for (const PlateShape shape :
       {PlateShape::none, PlateShape::square, PlateShape::rounded, PlateShape::circle}) {
    if (name == to_string(shape)) {
      return shape;
    }
  }
  return std::nullopt;
}

std::optional<Rgb> parse_hex_colour(std::string_view text) {
  if (!text.empty() && text.front() == '#') {
    text.remove_prefix(1);
  }
  if (text.size() != 6) {
    return std::nullopt;
  }
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  Rgb colour{};
  for (int i = 0; i < 3; ++i) {
    const int hi = nibble(text[2 * i]);
    const int lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      return std::nullopt;
    }
    colour[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return colour;
}

std::string hex_colour(const Rgb& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour[0], colour[1], colour[2]);
  return text;
}

}  // namespace glimmora::imaging
