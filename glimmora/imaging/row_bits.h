// RowBits: one bit per pixel of a picture, kept only for the rows that have a pixel set, for
// regions grown from one point: a region costs about its rows' width in bits, never the picture's
// size. Internal to imaging/.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "glimmora/imaging/removal_choices.h"

namespace glimmora::imaging::detail {

class RowBits {
 public:
  RowBits(int width, int height)
      : width_(width),
        words_((static_cast<std::size_t>(width) + 63) / 64),
        rows_(static_cast<std::size_t>(height)) {}

  [[nodiscard]] bool test(int x, int y) const {
    const std::vector<std::uint64_t>& row = rows_[static_cast<std::size_t>(y)];
    return !row.empty() && ((row[static_cast<std::size_t>(x) >> 6] >> (x & 63)) & 1) != 0;
  }

  void set(int x, int y) {
    std::vector<std::uint64_t>& row = rows_[static_cast<std::size_t>(y)];
    if (row.empty()) {
      row.assign(words_, 0);
    }
    row[static_cast<std::size_t>(x) >> 6] |= std::uint64_t{1} << (x & 63);
  }

  // The set pixels as runs: rows top to bottom, each row's runs left to right, each run as long
  // as it goes.
  [[nodiscard]] std::vector<RegionRun> runs() const {
    std::vector<RegionRun> found;
    for (int y = 0; y < static_cast<int>(rows_.size()); ++y) {
      const std::vector<std::uint64_t>& row = rows_[static_cast<std::size_t>(y)];
      if (row.empty()) {
        continue;
      }
      for (int left = next(row, 0, true); left < width_;) {
        const int right = next(row, left, false);
        found.push_back({y, left, right});
        left = next(row, right, true);
      }
    }
    return found;
  }

 private:
  // The first column from x on whose bit is `set` (width when there is none).
  [[nodiscard]] int next(const std::vector<std::uint64_t>& row, int x, bool set) const {
    while (x < width_) {
      const std::uint64_t word = row[static_cast<std::size_t>(x) >> 6];
      const std::uint64_t wanted = (set ? word : ~word) >> (x & 63);
      if (wanted != 0) {
        return std::min(width_, x + std::countr_zero(wanted));
      }
      x = ((x >> 6) + 1) << 6;
    }
    return width_;
  }

  int width_;
  std::size_t words_;
  std::vector<std::vector<std::uint64_t>> rows_;
};

}  // namespace glimmora::imaging::detail
