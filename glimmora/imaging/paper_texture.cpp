#include "glimmora/imaging/paper_texture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "glimmora/imaging/removal_marks.h"

namespace glimmora::imaging::detail {

namespace {

// A big bend is more than this (levels, summed over the channels), however flat the paper: a
// JPEG flattens white paper to one level.
constexpr int kLeastBigBend = 8;
// The share of the paper's bends that stay within its biggest ordinary one.
constexpr double kPaperBendShare = 0.9;
// The paper's bends are measured at every kPaperColumnStep-th pixel of every kPaperRowStep-th row
// of the picture's outer frame, a kFrameShare of its shorter side wide (at least kLeastFrame
// pixels).
constexpr int kPaperRowStep = 4;
constexpr int kPaperColumnStep = 2;
constexpr int kFrameShare = 16;
constexpr int kLeastFrame = 8;
// Textured: at least this share of the window's bends are big. A single edge (a shadow's hard
// rim) bends a window's colour on two lines of it at most; the paper's grain has a tenth.
constexpr double kTexturedShare = 0.3;
constexpr int kWindowRadius = 2;
constexpr int kMostBend = 3 * 2 * 255;

// How sharply the colour bends at `b` between its neighbours `a` and `c` on either side (summed
// over the channels): 0 on a smooth fade, however steep, and large on a texture.
int bend_at(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c) {
  return std::abs(a[0] - 2 * b[0] + c[0]) + std::abs(a[1] - 2 * b[1] + c[1]) +
         std::abs(a[2] - 2 * b[2] + c[2]);
}

bool removed(std::uint8_t mark) {
  return mark == 1 || mark == kBackgroundItself;
}

// The bend that kPaperBendShare of the bends at removed pixels of the outer frame (across and
// down, between removed neighbours) stay within; 0 without any.
int paper_bend_of(const Image& src, const ByteMap& marks) {
  const int w = src.width();
  const int h = src.height();
  const int frame = std::max(kLeastFrame, std::min(w, h) / kFrameShare);
  std::vector<std::int64_t> counts(kMostBend + 1, 0);
  std::int64_t total = 0;
  auto count = [&](const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c) {
    ++counts[static_cast<std::size_t>(bend_at(a, b, c))];
    ++total;
  };
  for (int y = 1; y + 1 < h; y += kPaperRowStep) {
    const std::uint8_t* m = marks.data() + static_cast<std::size_t>(y) * w;
    const bool whole_row = y < frame || y >= h - frame;
    for (int x = 1; x + 1 < w; x += kPaperColumnStep) {
      if (!whole_row && x >= frame && x < w - frame) {
        // On to the frame's right-hand side, on the same columns.
        x += (w - frame - x + kPaperColumnStep - 1) / kPaperColumnStep * kPaperColumnStep;
        if (x + 1 >= w) {
          break;
        }
      }
      if (!removed(m[x])) {
        continue;
      }
      const std::uint8_t* px = src.pixel(x, y);
      if (removed(m[x - 1]) && removed(m[x + 1])) {
        count(px - 4, px, px + 4);
      }
      if (removed(m[x - w]) && removed(m[x + w])) {
        count(src.pixel(x, y - 1), px, src.pixel(x, y + 1));
      }
    }
  }
  const auto within = static_cast<std::int64_t>(kPaperBendShare * static_cast<double>(total));
  std::int64_t seen = 0;
  for (int bend = 0; bend <= kMostBend; ++bend) {
    seen += counts[static_cast<std::size_t>(bend)];
    if (seen >= within) {
      return bend;
    }
  }
  return kMostBend;
}

}  // namespace

Texture::Texture(const Image& src, const ByteMap& marks)
    : src_(src), paper_bend_(std::max(kLeastBigBend, paper_bend_of(src, marks))) {}

int Texture::big_bends(int x, int y) const {
  const std::uint8_t* px = src_.pixel(x, y);
  int big = 0;
  if (x > 0 && x + 1 < src_.width() && bend_at(px - 4, px, px + 4) > paper_bend_) {
    ++big;
  }
  if (y > 0 && y + 1 < src_.height() &&
      bend_at(src_.pixel(x, y - 1), px, src_.pixel(x, y + 1)) > paper_bend_) {
    ++big;
  }
  return big;
}

bool Texture::textured(int x, int y) const {
  const int left = std::max(0, x - kWindowRadius);
  const int right = std::min(src_.width() - 1, x + kWindowRadius);
  const int top = std::max(0, y - kWindowRadius);
  const int bottom = std::min(src_.height() - 1, y + kWindowRadius);
  int big = 0;
  for (int ny = top; ny <= bottom; ++ny) {
    for (int nx = left; nx <= right; ++nx) {
      big += big_bends(nx, ny);
    }
  }
  const int bends = 2 * (right - left + 1) * (bottom - top + 1);
  return big >= kTexturedShare * bends;
}

}  // namespace glimmora::imaging::detail
