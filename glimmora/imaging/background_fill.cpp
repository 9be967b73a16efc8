#include "glimmora/imaging/background_fill.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "glimmora/imaging/pixel_ops.h"

namespace glimmora::imaging {

namespace {

// The largest whole number within a squared limit (-1 for none): squared distances are whole
// numbers, so that each test is one integer comparison.
int whole_limit(double squared_limit) {
  constexpr int kFarthest = 3 * 255 * 255;
  if (!(squared_limit >= 0.0)) {
    return -1;
  }
  return squared_limit >= kFarthest ? kFarthest : static_cast<int>(std::floor(squared_limit));
}

int whole_limit(std::int64_t limit) {
  constexpr std::int64_t kFarthest = 3 * 255 * 255;
  return static_cast<int>(std::clamp<std::int64_t>(limit, -1, kFarthest));
}

int squared(const std::uint8_t* a, const std::uint8_t* b) {
  const int dr = a[0] - b[0];
  const int dg = a[1] - b[1];
  const int db = a[2] - b[2];
  return dr * dr + dg * dg + db * db;
}

// A pixel's FILL_* bits, which depend on its value alone. A background holds few distinct
// colours, so the bits of the values met are kept in a small table.
class Classifier {
 public:
  Classifier(const Rgb& colour, int open_limit, int gradient_limit, int near_white_limit,
             const Rgb& quiet_colour, int quiet_limit)
      : colour_(colour),
        quiet_colour_(quiet_colour),
        open_limit_(open_limit),
        gradient_limit_(gradient_limit),
        near_white_limit_(near_white_limit),
        quiet_limit_(quiet_limit) {}

  std::uint8_t operator()(const std::uint8_t* px) {
    std::uint32_t value;
    std::memcpy(&value, px, sizeof value);
    Entry& e = table_[(value * 0x9E3779B1u) >> (32 - kBits)];
    if (e.bits == 0 || e.value != value) {
      e.value = value;
      e.bits = compute(px);  // never 0: FILL_KNOWN is always set
    }
    return e.bits;
  }

 private:
  // Out of line: the table answers for nearly every pixel, and the caller's loops stay small.
  [[gnu::noinline]] std::uint8_t compute(const std::uint8_t* px) const {
    const int to_white = detail::distance_to_white_squared(px);
    std::uint8_t bits = detail::FILL_KNOWN;
    if (px[3] == 0 || squared(px, colour_.data()) <= open_limit_) {
      bits |= detail::FILL_OPEN;
    }
    if (to_white <= gradient_limit_) {
      bits |= detail::FILL_GRADIENT;
    }
    if (to_white <= near_white_limit_) {
      bits |= detail::FILL_NEAR_WHITE;
    }
    if (squared(px, quiet_colour_.data()) <= quiet_limit_) {
      bits |= detail::FILL_QUIET;
    }
    return bits;
  }

  static constexpr int kBits = 10;
  struct Entry {
    std::uint32_t value = 0;
    std::uint8_t bits = 0;  // 0 for an empty entry
  };
  Rgb colour_, quiet_colour_;
  int open_limit_, gradient_limit_, near_white_limit_, quiet_limit_;
  std::array<Entry, std::size_t{1} << kBits> table_{};
};

using Seeds = std::vector<std::pair<int, int>>;

// The scanline fill over the marks, within rows [top, bottom): each seed (a pixel the fill
// enters) has its whole run along the row filled at once, and the rows above and below are seeded
// once per run of pixels the fill enters.
class BandFill {
 public:
  BandFill(const Image& src, std::vector<std::uint8_t>& marks, const Classifier& classifier,
           int step_sq)
      : src_(src), marks_(marks), classify_(classifier), step_sq_(step_sq), w_(src.width()) {}

  // The bits of pixel x of row y, classified on first sight: the fill reads only the pixels it
  // reaches and their neighbours.
  std::uint8_t bits_of(int x, int y) { return bits_of(mark_row(y), src_.row(y), x); }

  // Whether the fill enters pixel (x, y) from its reached edge neighbour (fx, fy).
  bool enters(int x, int y, int fx, int fy) {
    return enters(mark_row(y), src_.row(y), x, src_.pixel(fx, fy));
  }

  void fill(Seeds& stack, int top, int bottom) {
    while (!stack.empty()) {
      const auto [sx, y] = stack.back();
      stack.pop_back();
      std::uint8_t* m = mark_row(y);
      const std::uint8_t* px = src_.row(y);
      if ((m[sx] & detail::FILL_REACHED) != 0) {
        continue;
      }
      int left = sx;
      while (left > 0 && enters(m, px, left - 1, px + static_cast<std::size_t>(left) * 4)) {
        --left;
      }
      int right = sx + 1;
      while (right < w_ && enters(m, px, right, px + static_cast<std::size_t>(right - 1) * 4)) {
        ++right;
      }
      for (int x = left; x < right; ++x) {
        m[x] |= detail::FILL_REACHED;
      }
      for (const int ny : {y - 1, y + 1}) {
        if (ny < top || ny >= bottom) {
          continue;
        }
        std::uint8_t* next = mark_row(ny);
        const std::uint8_t* next_px = src_.row(ny);
        bool in_run = false;
        for (int x = left; x < right; ++x) {
          const bool open = enters(next, next_px, x, px + static_cast<std::size_t>(x) * 4);
          if (open && !in_run) {
            stack.emplace_back(x, ny);
          }
          in_run = open;
        }
      }
    }
  }

 private:
  std::uint8_t* mark_row(int y) { return marks_.data() + static_cast<std::size_t>(y) * w_; }

  std::uint8_t bits_of(std::uint8_t* m, const std::uint8_t* px, int x) {
    std::uint8_t bits = m[x];
    if ((bits & detail::FILL_KNOWN) == 0) {
      bits = classify_(px + static_cast<std::size_t>(x) * 4);
      m[x] = bits;
    }
    return bits;
  }

  // An open pixel always, one along the gradient when its colour is close enough to `from`'s.
  bool enters(std::uint8_t* m, const std::uint8_t* px, int x, const std::uint8_t* from) {
    const std::uint8_t bits = bits_of(m, px, x);
    if ((bits & (detail::FILL_REACHED | detail::FILL_OPEN)) != detail::FILL_OPEN) {
      if ((bits & (detail::FILL_REACHED | detail::FILL_GRADIENT)) != detail::FILL_GRADIENT) {
        return false;
      }
      return squared(px + static_cast<std::size_t>(x) * 4, from) <= step_sq_;
    }
    return true;
  }

  const Image& src_;
  std::vector<std::uint8_t>& marks_;
  Classifier classify_;  // its own copy: each band keeps its own table
  int step_sq_;
  int w_;
};

}  // namespace

namespace detail {

std::vector<std::uint8_t> fill_marks(const Image& src, const Rgb& colour, double threshold,
                                     FillGradient gradient, const FillNotes& notes) {
  const int w = src.width();
  const int h = src.height();
  std::vector<std::uint8_t> marks(static_cast<std::size_t>(std::max(w, 0)) * std::max(h, 0), 0);
  if (src.empty() || threshold < 0.0) {
    return marks;
  }
  const int limit_sq = whole_limit(threshold * threshold);
  const int step_sq = gradient.step < 0.0 ? -1 : whole_limit(gradient.step * gradient.step);
  const Classifier classifier(
      colour, limit_sq, step_sq >= 0 ? whole_limit(gradient.white_limit) : -1,
      whole_limit(notes.near_white_limit), notes.quiet_colour, whole_limit(notes.quiet_limit));

  // The rows are filled in bands across threads, each band from the image's border within it
  // and without crossing into the others. What a band's fill would have entered across a band
  // boundary is then seeded and filled on one thread over the whole picture: the pixels reached
  // are the same whatever the order, as the fill is the closure of its rule.
  std::mutex merge;
  std::vector<std::pair<int, int>> bands;
  parallel_rows(h, byte_count(src), [&](int top, int bottom) {
    BandFill band(src, marks, classifier, step_sq);
    Seeds stack;
    auto seed = [&](int x, int y) {
      if ((band.bits_of(x, y) & (FILL_OPEN | FILL_REACHED)) == FILL_OPEN) {
        stack.emplace_back(x, y);
      }
    };
    for (const int y : {0, h - 1}) {
      if (y >= top && y < bottom) {
        for (int x = 0; x < w; ++x) {
          seed(x, y);
        }
      }
    }
    for (int y = top; y < bottom; ++y) {
      seed(0, y);
      seed(w - 1, y);
    }
    band.fill(stack, top, bottom);
    const std::lock_guard lock(merge);
    bands.emplace_back(top, bottom);
  });

  BandFill whole(src, marks, classifier, step_sq);
  Seeds stack;
  for (const auto& [top, bottom] : bands) {
    if (top == 0) {
      continue;
    }
    // Across the boundary between rows top - 1 and top, in both directions.
    for (int x = 0; x < w; ++x) {
      for (const auto& [from, to] : {std::pair{top - 1, top}, std::pair{top, top - 1}}) {
        if ((whole.bits_of(x, from) & FILL_REACHED) != 0 && whole.enters(x, to, x, from)) {
          stack.emplace_back(x, to);
        }
      }
    }
  }
  whole.fill(stack, 0, h);
  return marks;
}

}  // namespace detail

std::vector<std::uint8_t> fill_from_border(const Image& src, const Rgb& colour, double threshold,
                                           FillGradient gradient) {
  std::vector<std::uint8_t> filled = detail::fill_marks(src, colour, threshold, gradient, {});
  for (std::uint8_t& m : filled) {
    m = (m & detail::FILL_REACHED) != 0 ? 1 : 0;
  }
  return filled;
}

}  // namespace glimmora::imaging
