// The white regions that removal choices pick: the near-white pixels connected to a point by the
// rule the removal itself uses to decide what is near-white and, for the background connected to
// the border, how its fill spreads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_options.h"

namespace glimmora::imaging {

// The largest colour step between neighbours that the background fill follows beyond its
// threshold, as long as the pixels stay near-white: enough for a soft shadow's fade, well below
// a faint outline's step from the white around it.
inline constexpr double FILL_STEP = 2.0;

// How a region grows from its point.
struct RegionRule {
  Background background = Background::all;
  // Near-white: a squared distance to white of at most this; -1 when nothing is near-white.
  std::int64_t near_white_limit = -1;
  // Background::border only, as the fill from the border spreads: into a transparent pixel or one
  // within the squared `open_limit` of `fill_colour`, or into a near-white one whose squared
  // distance from the pixel it is entered from is at most `step_limit`.
  Rgb fill_colour{255, 255, 255};
  int open_limit = -1;
  int step_limit = -1;

  // Whether the region enters pixel `px` from its edge neighbour `from`, which it holds. Both
  // are called for every pixel a region reaches, so they are defined here to be inlined.
  [[nodiscard]] bool enters(const std::uint8_t* px, const std::uint8_t* from) const {
    if (background == Background::all) {
      return near_white(px);
    }
    if (px[3] == 0 || detail::distance_squared(px, fill_colour.data()) <= open_limit) {
      return true;
    }
    return near_white(px) && detail::distance_squared(px, from) <= step_limit;
  }
  [[nodiscard]] bool near_white(const std::uint8_t* px) const {
    return detail::distance_to_white_squared(px) <= near_white_limit;
  }
};

// The rule of the removal with `tolerance` (none: WHITE_TOLERANCE) and `background` on a picture
// whose border gives `estimate`.
[[nodiscard]] RegionRule region_rule(std::optional<double> tolerance, Background background,
                                     const BackgroundEstimate& estimate);

// A stretch of one row of a region: pixels left to right - 1 of row y.
struct RegionRun {
  int y = 0;
  int left = 0;
  int right = 0;
};

// Finds regions in one picture, reusing its scratch memory from one region to the next.
class RegionFinder {
 public:
  RegionFinder(const Image& src, const RegionRule& rule) : src_(src), rule_(rule) {}

  // The region at (x, y) as runs of pixels, in no order and each pixel once: every pixel reached
  // from the point through edge neighbours the rule enters. Empty when the point is outside the
  // picture or its pixel is not near-white. Only the near-white pixels among them are the
  // region's own; the others are passed through, as the border's fill passes them.
  const std::vector<RegionRun>& find(int x, int y);

  // The picture it looks in and the rule it grows regions by.
  [[nodiscard]] const Image& picture() const { return src_; }
  [[nodiscard]] const RegionRule& rule() const { return rule_; }

 private:
  // Whether pixel i was reached, and marking it.
  [[nodiscard]] bool reached(std::size_t i) const { return ((bits_[i >> 6] >> (i & 63)) & 1) != 0; }
  void reach(std::size_t i) { bits_[i >> 6] |= std::uint64_t{1} << (i & 63); }
  // Marks pixels first to end - 1 reached, whole words at a time where it can.
  void reach_all(std::size_t first, std::size_t end);
  // The first pixel in [i, end) not reached yet; end when there is none.
  [[nodiscard]] std::size_t next_unreached(std::size_t i, std::size_t end) const;
  // Bit k set when pixel k of the sixteen from `px` on is near-white.
  [[nodiscard]] std::uint32_t near_white_bits(const std::uint8_t* px) const;
  // Reaches the run of row y through (x, y), a pixel the region has entered, walking left and
  // right as far as the rule enters each pixel from the one before it, and lists it.
  void add_run(int x, int y);

  const Image& src_;
  RegionRule rule_;
  std::vector<std::uint64_t> bits_;  // one bit per pixel, set once reached
  std::vector<RegionRun> found_;
};

}  // namespace glimmora::imaging
