// The rule of removal choices in its plainest form, to compare the fast code with: a choice's
// region grown to a fixed point one pass at a time, and choices laid over the removal's result.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_options.h"
#include "glimmora/imaging/remove_background.h"
#include "glimmora/imaging/unmix.h"

namespace glimmora::imaging::plain {

inline int squared(const std::uint8_t* a, const std::uint8_t* b) {
  int sum = 0;
  for (int c = 0; c < 3; ++c) {
    sum += (a[c] - b[c]) * (a[c] - b[c]);
  }
  return sum;
}

inline bool near_white(const std::uint8_t* px, double tolerance) {
  const std::uint8_t white[3] = {255, 255, 255};
  return squared(px, white) <= tolerance * tolerance;
}

// Whether the region enters `px` from its neighbour `from`: any near-white pixel for the global
// removal; for the border's, what the fill from the border enters (transparent or within the fill
// threshold of the border's colour, or near-white and at most two levels from `from`).
inline bool enters(const std::uint8_t* px, const std::uint8_t* from, double tolerance,
                   Background background, const BackgroundEstimate& bg) {
  if (background == Background::all) {
    return near_white(px, tolerance);
  }
  const double threshold = bg.fill_threshold();
  return px[3] == 0 || squared(px, bg.colour.data()) <= threshold * threshold ||
         (near_white(px, tolerance) && squared(px, from) <= 4);
}

// 1 for each pixel of the region at (x, y) (its near-white pixels only), 0 elsewhere.
inline std::vector<int> region(const Image& src, double tolerance, Background background, int x,
                               int y) {
  const int w = src.width();
  const int h = src.height();
  std::vector<int> reached(static_cast<std::size_t>(w) * h, 0);
  if (x < 0 || y < 0 || x >= w || y >= h || !near_white(src.pixel(x, y), tolerance)) {
    return reached;
  }
  const BackgroundEstimate bg = estimate_background(src);
  reached[static_cast<std::size_t>(y) * w + x] = 1;
  for (bool grew = true; grew;) {
    grew = false;
    for (int py = 0; py < h; ++py) {
      for (int px = 0; px < w; ++px) {
        if (reached[static_cast<std::size_t>(py) * w + px] != 0) {
          continue;
        }
        const int nx[] = {px - 1, px + 1, px, px};
        const int ny[] = {py, py, py - 1, py + 1};
        for (int k = 0; k < 4; ++k) {
          if (nx[k] >= 0 && ny[k] >= 0 && nx[k] < w && ny[k] < h &&
              reached[static_cast<std::size_t>(ny[k]) * w + nx[k]] != 0 &&
              enters(src.pixel(px, py), src.pixel(nx[k], ny[k]), tolerance, background, bg)) {
            reached[static_cast<std::size_t>(py) * w + px] = 1;
            grew = true;
            break;
          }
        }
      }
    }
  }
  for (int i = 0; i < w * h; ++i) {
    if (!near_white(src.pixel(i % w, i / w), tolerance)) {
      reached[static_cast<std::size_t>(i)] = 0;
    }
  }
  return reached;
}

// Per pixel, what the choices decided last: 0 nothing, 1 remove, 2 keep.
inline std::vector<int> decisions(const Image& src, double tolerance,
                                  const RemovalOptions& options) {
  std::vector<int> decided(static_cast<std::size_t>(src.width()) * src.height(), 0);
  for (const RemovalChoice& choice : options.choices) {
    const std::vector<int> r = region(src, tolerance, options.background, choice.x, choice.y);
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (r[i] != 0) {
        decided[i] = choice.verb == ChoiceVerb::remove ? 1 : 2;
      }
    }
  }
  return decided;
}

// The removal with hard edges and choices: the removal without choices, then each decided pixel
// transparent (remove) or as it was (keep).
inline Image hard_removal(const Image& src, double tolerance, const RemovalOptions& options) {
  RemovalOptions without = options;
  without.choices.clear();
  const Image removed = remove_background(src, tolerance, without);
  const std::vector<int> decided = decisions(src, tolerance, options);
  ImageBuffer out(src.width(), src.height());
  for (int y = 0; y < src.height(); ++y) {
    for (int x = 0; x < src.width(); ++x) {
      const int d = decided[static_cast<std::size_t>(y) * src.width() + x];
      const std::uint8_t* from = d == 2 ? src.pixel(x, y) : removed.pixel(x, y);
      std::uint8_t* to = out.row(y) + static_cast<std::size_t>(x) * 4;
      for (int c = 0; c < 4; ++c) {
        to[c] = from[c];
      }
      if (d == 1) {
        to[3] = 0;
      }
    }
  }
  return std::move(out).finish();
}

// With smooth edges, what a decided pixel becomes: kept, itself; removed, un-mixed from the
// background colour (only its alpha cleared when it is the background within the noise).
inline std::array<std::uint8_t, 4> smooth_decided_pixel(const Image& src, double tolerance, int x,
                                                        int y, int decision) {
  const std::uint8_t* px = src.pixel(x, y);
  std::array<std::uint8_t, 4> out{px[0], px[1], px[2], px[3]};
  if (decision != 1) {
    return out;
  }
  const BackgroundEstimate estimate = estimate_background(src);
  const bool border_is_white = near_white(estimate.colour.data(), tolerance);
  const Rgb bg = border_is_white ? estimate.colour : Rgb{255, 255, 255};
  const double floor = border_is_white ? estimate.noise_floor() : 0.0;
  if (squared(px, bg.data()) <= floor * floor) {
    out[3] = 0;
    return out;
  }
  const double alpha = least_alpha(px, bg);
  recover_colour(px, bg, alpha, out.data());
  out[3] = static_cast<std::uint8_t>(std::lround(alpha * px[3]));
  return out;
}

}  // namespace glimmora::imaging::plain
