#include "glimmora/imaging/removal_choices.h"

#include <algorithm>
#include <bit>

#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/white_removal.h"

namespace glimmora::imaging {

RegionRule region_rule(std::optional<double> tolerance, Background background,
                       const BackgroundEstimate& estimate) {
  RegionRule rule;
  rule.background = background;
  rule.near_white_limit = detail::white_limit(tolerance);
  rule.fill_colour = estimate.colour;
  const double threshold = estimate.fill_threshold();
  rule.open_limit = detail::whole_squared_limit(threshold * threshold);
  rule.step_limit = detail::whole_squared_limit(FILL_STEP * FILL_STEP);
  return rule;
}

void RegionFinder::reach_all(std::size_t first, std::size_t end) {
  for (; first < end && (first & 63) != 0; ++first) {
    reach(first);
  }
  for (; first + 64 <= end; first += 64) {
    bits_[first >> 6] = ~std::uint64_t{0};
  }
  for (; first < end; ++first) {
    reach(first);
  }
}

std::size_t RegionFinder::next_unreached(std::size_t i, std::size_t end) const {
  while (i < end) {
    // The bits of i's word from i on, set where not reached.
    const std::uint64_t open = ~bits_[i >> 6] >> (i & 63);
    if (open != 0) {
      return std::min(end, i + static_cast<std::size_t>(std::countr_zero(open)));
    }
    i = ((i >> 6) + 1) << 6;
  }
  return end;
}

std::uint32_t RegionFinder::near_white_bits(const std::uint8_t* px) const {
  // Distances lie within 0 to 3 · 255², so the limit clamped to -1 to that gives the same answers
  // as an int, which lets the compiler test several pixels at once.
  const int limit =
      static_cast<int>(std::clamp<std::int64_t>(rule_.near_white_limit, -1, 3 * 255 * 255));
  std::uint32_t bits = 0;
  for (int k = 0; k < 16; ++k) {
    bits |= static_cast<std::uint32_t>(detail::distance_to_white_squared(px + 4 * k) <= limit) << k;
  }
  return bits;
}

void RegionFinder::add_run(int x, int y) {
  const int w = src_.width();
  const std::size_t row = static_cast<std::size_t>(y) * w;
  const std::uint8_t* px = src_.row(y);
  int left = x;
  int right = x + 1;
  if (rule_.background == Background::all) {
    // Each run is then all the near-white pixels of its row connected to its point, so a run met
    // earlier in this row is apart from this one: no pixel walked over can have been reached.
    // Sixteen pixels are tested at a time while they are all near-white.
    while (left >= 16) {
      const std::uint32_t white = near_white_bits(px + static_cast<std::size_t>(left - 16) * 4);
      if (white != 0xFFFF) {
        left -= std::countl_one(white << 16);
        break;
      }
      left -= 16;
    }
    if (left < 16) {
      while (left > 0 && rule_.near_white(px + static_cast<std::size_t>(left - 1) * 4)) {
        --left;
      }
    }
    while (right + 16 <= w) {
      const std::uint32_t white = near_white_bits(px + static_cast<std::size_t>(right) * 4);
      right += std::countr_one(white);
      if (white != 0xFFFF) {
        break;
      }
    }
    if (right + 16 > w) {
      while (right < w && rule_.near_white(px + static_cast<std::size_t>(right) * 4)) {
        ++right;
      }
    }
  } else {
    while (left > 0 && !reached(row + left - 1) &&
           rule_.enters(px + static_cast<std::size_t>(left - 1) * 4,
                        px + static_cast<std::size_t>(left) * 4)) {
      --left;
    }
    while (right < w && !reached(row + right) &&
           rule_.enters(px + static_cast<std::size_t>(right) * 4,
                        px + static_cast<std::size_t>(right - 1) * 4)) {
      ++right;
    }
  }
  reach_all(row + left, row + right);
  found_.push_back({y, left, right});
}

const std::vector<RegionRun>& RegionFinder::find(int x, int y) {
  // Clears what the last region reached, so the bits cost their size once per finder.
  for (const RegionRun& run : found_) {
    const std::size_t row = static_cast<std::size_t>(run.y) * src_.width();
    std::fill(bits_.begin() + static_cast<std::ptrdiff_t>((row + run.left) >> 6),
              bits_.begin() + static_cast<std::ptrdiff_t>(((row + run.right - 1) >> 6) + 1), 0);
  }
  found_.clear();
  const int w = src_.width();
  const int h = src_.height();
  if (x < 0 || y < 0 || x >= w || y >= h || !rule_.near_white(src_.pixel(x, y))) {
    return found_;
  }
  if (bits_.empty()) {
    bits_.assign((static_cast<std::size_t>(w) * h + 63) / 64, 0);
  }
  add_run(x, y);
  // found_ doubles as the list of runs still to look beyond: each run's rows above and below are
  // looked at once, pixel by pixel, each entered (or not) from the pixel of the run beside it.
  for (std::size_t next = 0; next < found_.size(); ++next) {
    const RegionRun run = found_[next];
    for (const int ny : {run.y - 1, run.y + 1}) {
      if (ny < 0 || ny >= h) {
        continue;
      }
      const std::size_t row = static_cast<std::size_t>(ny) * w;
      const std::uint8_t* here = src_.row(run.y);
      const std::uint8_t* there = src_.row(ny);
      // Reached pixels are passed over a word of bits at a time; a run added covers the
      // pixels up to its right end, which need no look either.
      const std::size_t end = row + static_cast<std::size_t>(run.right);
      for (std::size_t i = next_unreached(row + run.left, end); i < end;
           i = next_unreached(i + 1, end)) {
        const std::size_t nx = i - row;
        if (rule_.enters(there + nx * 4, here + nx * 4)) {
          add_run(static_cast<int>(nx), ny);
          i = row + static_cast<std::size_t>(found_.back().right) - 1;
        }
      }
    }
  }
  return found_;
}

}  // namespace glimmora::imaging
