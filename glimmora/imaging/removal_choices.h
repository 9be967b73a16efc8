// The white regions that removal choices pick: the near-white pixels connected to a point by the
// rule the removal itself uses to decide what is near-white and, for the background connected to
// the border, how its fill spreads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_options.h"

namespace glimmora::imaging {

// The largest colour step between neighbours that the background fill follows beyond its
// threshold, as long as the pixels stay near-white.
inline constexpr double SHADOW_STEP = 2.0;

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

  // Whether the region enters pixel `px` from its edge neighbour `from`, which it holds.
  [[nodiscard]] bool enters(const std::uint8_t* px, const std::uint8_t* from) const;
  [[nodiscard]] bool near_white(const std::uint8_t* px) const;
};

// The rule of the removal with `tolerance` (none: WHITE_TOLERANCE) and `background` on a picture
// whose border gives `estimate`.
[[nodiscard]] RegionRule region_rule(std::optional<double> tolerance, Background background,
                                     const BackgroundEstimate& estimate);

// Finds regions in one picture, reusing its scratch memory from one region to the next.
class RegionFinder {
 public:
  RegionFinder(const Image& src, const RegionRule& rule) : src_(src), rule_(rule) {}

  // The pixels (index y * width + x) of the region at (x, y), in no order: every pixel reached
  // from the point through edge neighbours the rule enters, the point first. Empty when the point
  // is outside the picture or its pixel is not near-white. Only the near-white pixels among them
  // are the region's own; the others are passed through, as the border's fill passes them.
  const std::vector<std::size_t>& find(int x, int y);

 private:
  const Image& src_;
  RegionRule rule_;
  std::vector<std::uint32_t> stamp_;  // a pixel holds the current stamp once reached
  std::uint32_t current_ = 0;
  std::vector<std::size_t> found_;
};

}  // namespace glimmora::imaging
