// SparseBits: one bit per pixel of a picture, stored only for the blocks of pixels that have one
// set, for regions grown from one point: a region costs about the blocks it touches, never a byte
// per pixel of the picture, whatever the picture's shape. Internal to imaging/.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "glimmora/imaging/removal_choices.h"

namespace glimmora::imaging::detail {

class SparseBits {
 public:
  SparseBits(int width, int height)
      : width_(static_cast<std::size_t>(width)),
        size_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
        blocks_((size_ >> kBlockShift) + 1, 0) {}

  [[nodiscard]] bool test(int x, int y) const {
    const std::size_t i = index(x, y);
    const std::uint32_t block = blocks_[i >> kBlockShift];
    return block != 0 && ((word(block, i) >> (i & 63)) & 1) != 0;
  }

  void set(int x, int y) {
    const std::size_t i = index(x, y);
    std::uint32_t& block = blocks_[i >> kBlockShift];
    if (block == 0) {
      bits_.resize(bits_.size() + kBlockWords, 0);
      block = static_cast<std::uint32_t>(bits_.size() / kBlockWords);
    }
    bits_[(block - 1) * kBlockWords + ((i & kBlockMask) >> 6)] |= std::uint64_t{1} << (i & 63);
  }

  // The set pixels as runs: rows top to bottom, each row's runs left to right, each run as long
  // as it goes.
  [[nodiscard]] std::vector<RegionRun> runs() const {
    std::vector<RegionRun> found;
    for (std::size_t i = next(0, true); i < size_;) {
      const std::size_t row = i / width_;
      const std::size_t row_end = (row + 1) * width_;
      const std::size_t end = std::min(next(i, false), row_end);
      found.push_back({static_cast<int>(row), static_cast<int>(i - row * width_),
                       static_cast<int>(end - row * width_)});
      i = next(end, true);
    }
    return found;
  }

 private:
  // Blocks of 4096 pixels, 64 words of bits each.
  static constexpr int kBlockShift = 12;
  static constexpr std::size_t kBlockMask = (std::size_t{1} << kBlockShift) - 1;
  static constexpr std::size_t kBlockWords = std::size_t{1} << (kBlockShift - 6);

  [[nodiscard]] std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x);
  }
  // The word of stored block `block` (numbered from 1) that holds pixel i.
  [[nodiscard]] std::uint64_t word(std::uint32_t block, std::size_t i) const {
    return bits_[(block - 1) * kBlockWords + ((i & kBlockMask) >> 6)];
  }
  // The first pixel from i on whose bit is `set` (size_ when there is none).
  [[nodiscard]] std::size_t next(std::size_t i, bool set) const {
    while (i < size_) {
      const std::uint32_t block = blocks_[i >> kBlockShift];
      if (block == 0) {
        if (!set) {
          return i;
        }
        i = ((i >> kBlockShift) + 1) << kBlockShift;
        continue;
      }
      const std::uint64_t bits = word(block, i);
      const std::uint64_t wanted = (set ? bits : ~bits) >> (i & 63);
      if (wanted != 0) {
        return std::min(size_, i + static_cast<std::size_t>(std::countr_zero(wanted)));
      }
      i = ((i >> 6) + 1) << 6;
    }
    return size_;
  }

  std::size_t width_;
  std::size_t size_;
  // For each block of pixels, where its bits are stored: 0 for none, else k for the k-th
  // kBlockWords words of bits_.
  std::vector<std::uint32_t> blocks_;
  std::vector<std::uint64_t> bits_;
};

}  // namespace glimmora::imaging::detail
