#include "glimmora/imaging/background_fill.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/pixel_cache.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging {

namespace {

// What the fill learns of a pixel, kept in the upper six bits of its byte of the result while the
// fill runs; the lower two hold its mark once it is reached. The upper bits are cleared at the end.
constexpr std::uint8_t kMarkBits = 3;
constexpr std::uint8_t kOpen = 4;        // within the threshold, or transparent
constexpr std::uint8_t kGradient = 8;    // within the gradient's white limit
constexpr std::uint8_t kNearWhite = 16;  // within the marks' near-white limit
constexpr std::uint8_t kReached = 32;    // reached by the fill
constexpr std::uint8_t kKnown = 64;      // the other bits are known
constexpr std::uint8_t kClose = 128;     // within the marks' close limit of their colour
constexpr int kStateShift = 2;
constexpr std::size_t kStates = 64;  // the upper six bits' values

// A pixel's bits (kOpen, kGradient, kNearWhite, kClose), which depend on its value alone. A
// background holds few distinct colours, so the bits of the colours met are kept in a PixelCache.
class Classifier {
 public:
  Classifier(const Rgb& colour, int open_limit, int gradient_limit, int near_white_limit,
             const Rgb& close_colour, int close_limit)
      : colour_(colour),
        close_colour_(close_colour),
        open_limit_(open_limit),
        gradient_limit_(gradient_limit),
        near_white_limit_(near_white_limit),
        close_limit_(close_limit) {}

  std::uint8_t operator()(const std::uint8_t* px) {
    return cache_.get(px, [this](const std::uint8_t* p) { return compute(p); });
  }

 private:
  // Out of line: the table answers for nearly every pixel, and the caller's loops stay small.
  [[gnu::noinline]] std::uint8_t compute(const std::uint8_t* px) const {
    const int to_white = detail::distance_to_white_squared(px);
    std::uint8_t bits = kKnown;
    if (px[3] == 0 || detail::distance_squared(px, colour_.data()) <= open_limit_) {
      bits |= kOpen;
    }
    if (to_white <= gradient_limit_) {
      bits |= kGradient;
    }
    if (to_white <= near_white_limit_) {
      bits |= kNearWhite;
    }
    if (detail::distance_squared(px, close_colour_.data()) <= close_limit_) {
      bits |= kClose;
    }
    return bits;
  }

  Rgb colour_, close_colour_;
  int open_limit_, gradient_limit_, near_white_limit_, close_limit_;
  detail::PixelCache<std::uint8_t, 10> cache_;
};

// A pixel the fill enters, and the run of the row it was entered from (none for a seed on the
// border or across a band boundary): that run is reached already and needs no second look.
struct Seed {
  int x;
  int y;
  int from_y = -1;
  int from_left = 0;
  int from_right = 0;
  // The pixels from x to known_right - 1 were found to be entered one from the next along the
  // row when the seed was made: its run needs no second look at them.
  int known_right = 0;
};
using Seeds = std::vector<Seed>;

// The scanline fill within rows [top, bottom): each seed (a pixel the fill enters) has its whole
// run along the row filled at once, and the rows above and below are seeded once per run of
// pixels the fill enters. Each pixel reached gets its mark in its byte.
class BandFill {
 public:
  BandFill(const Image& src, std::uint8_t* state, const Classifier& classifier,
           const std::array<std::uint8_t, kStates>& mark_of, int step_sq,
           std::vector<std::uint32_t>* edge, std::size_t edge_cap)
      : src_(src),
        state_(state),
        classify_(classifier),
        mark_of_(mark_of),
        step_sq_(step_sq),
        w_(src.width()),
        h_(src.height()),
        edge_(edge),
        edge_cap_(edge_cap) {}

  // Lists pixel (x, y) as one that may lie on the edge of the marked pixels, while the list stays
  // within its cap; past it the list is incomplete and listing stops.
  void note(int x, int y) {
    if (edge_ == nullptr) {
      return;
    }
    if (edge_->size() >= edge_cap_) {
      edge_ = nullptr;
      overflowed_ = true;
      return;
    }
    edge_->push_back(static_cast<std::uint32_t>(static_cast<std::size_t>(y) * w_ + x));
  }
  // Whether the list passed its cap.
  bool overflowed() const { return overflowed_; }

  // The bits of pixel (x, y), classified on first sight.
  std::uint8_t bits_of(int x, int y) { return bits_of(state_row(y), src_.row(y), x); }

  // Whether the fill enters pixel (x, y) from its reached edge neighbour (fx, fy).
  bool enters(int x, int y, int fx, int fy) {
    return enters(state_row(y), src_.row(y), x, src_.pixel(fx, fy));
  }

  void fill(Seeds& stack, int top, int bottom) {
    while (!stack.empty()) {
      const Seed seed = stack.back();
      stack.pop_back();
      const int y = seed.y;
      std::uint8_t* st = state_row(y);
      const std::uint8_t* px = src_.row(y);
      if ((st[seed.x] & kReached) != 0) {
        continue;
      }
      int left = seed.x;
      while (left > 0 && enters(st, px, left - 1, px + static_cast<std::size_t>(left) * 4)) {
        --left;
      }
      int right = std::max(seed.x + 1, seed.known_right);
      while (right < w_ && enters(st, px, right, px + static_cast<std::size_t>(right - 1) * 4)) {
        ++right;
      }
      for (int x = left; x < right; ++x) {
        const std::uint8_t mark = mark_of_[st[x] >> kStateShift];
        st[x] = static_cast<std::uint8_t>(st[x] | kReached | mark);
        if (mark == 0 && edge_ != nullptr) {
          // Reached but unmarked: its marked neighbours lie on the edge.
          note_neighbours(x, y);
        }
      }
      // The pixels beyond the run's ends are not entered from it.
      if (left > 0) {
        note(left, y);
      }
      if (right < w_) {
        note(right - 1, y);
      }
      for (const int ny : {y - 1, y + 1}) {
        if (ny < top || ny >= bottom) {
          continue;
        }
        if (ny == seed.from_y) {
          // Beside the run it came from, only the parts beyond that run are new.
          seed_row(stack, px, ny, y, left, right, left, std::min(right, seed.from_left));
          seed_row(stack, px, ny, y, left, right, std::max(left, seed.from_right), right);
        } else {
          seed_row(stack, px, ny, y, left, right, left, right);
        }
      }
    }
  }

 private:
  std::uint8_t* state_row(int y) { return state_ + static_cast<std::size_t>(y) * w_; }

  void note_neighbours(int x, int y) {
    if (x > 0) {
      note(x - 1, y);
    }
    if (x + 1 < w_) {
      note(x + 1, y);
    }
    if (y > 0) {
      note(x, y - 1);
    }
    if (y + 1 < h_) {
      note(x, y + 1);
    }
  }

  // Seeds row ny once per run of pixels in [left, right) that the fill enters from the run
  // [run_left, run_right) of row y (whose pixels are `px`).
  void seed_row(Seeds& stack, const std::uint8_t* px, int ny, int y, int run_left, int run_right,
                int left, int right) {
    std::uint8_t* next = state_row(ny);
    const std::uint8_t* next_px = src_.row(ny);
    // The fill goes on in the same direction next, usually over the same span: the pixels of
    // the row after this one are asked for now, so that short spans (the background beside a
    // subject, one span a row) do not each wait for memory.
    const int ahead = ny + (ny - y);
    if (ahead >= 0 && ahead < src_.height()) {
      const std::uint8_t* ahead_px = src_.row(ahead);
      for (int x = left; x < right; x += 16) {
        __builtin_prefetch(ahead_px + static_cast<std::size_t>(x) * 4);
      }
    }
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t last = kNone;  // the seed whose run is being scanned
    for (int x = left; x < right; ++x) {
      const bool open = enters(next, next_px, x, px + static_cast<std::size_t>(x) * 4);
      // A run is seeded once, at its start, as the seed's own run covers the rest of it; but a
      // pixel the fill enters from above or below and not from its left-hand neighbour (a
      // step along a gradient that is small one way only) is a seed of its own, or the fill
      // would leave it out whenever it came this way.
      if (open && (last == kNone || !enters_along(next, next_px, x))) {
        if (last != kNone) {
          stack[last].known_right = x;
        }
        last = stack.size();
        stack.push_back({x, ny, y, run_left, run_right});
      } else if (!open) {
        note(x, y);  // its neighbour in row ny is not entered from it
        if (last != kNone) {
          stack[last].known_right = x;
          last = kNone;
        }
      }
    }
    if (last != kNone) {
      stack[last].known_right = right;
    }
  }

  // Whether pixel x of a row, which the fill enters, is also entered from pixel x - 1.
  bool enters_along(const std::uint8_t* st, const std::uint8_t* px, int x) const {
    return (st[x] & kOpen) != 0 ||
           detail::distance_squared(px + static_cast<std::size_t>(x) * 4,
                                    px + static_cast<std::size_t>(x - 1) * 4) <= step_sq_;
  }

  std::uint8_t bits_of(std::uint8_t* st, const std::uint8_t* px, int x) {
    std::uint8_t bits = st[x];
    if ((bits & kKnown) == 0) {
      bits = classify_(px + static_cast<std::size_t>(x) * 4);
      st[x] = bits;
    }
    return bits;
  }

  // An open pixel always, one along the gradient when its colour is close enough to `from`'s.
  bool enters(std::uint8_t* st, const std::uint8_t* px, int x, const std::uint8_t* from) {
    const std::uint8_t bits = bits_of(st, px, x);
    if ((bits & (kReached | kOpen)) != kOpen) {
      if ((bits & (kReached | kGradient)) != kGradient) {
        return false;
      }
      return detail::distance_squared(px + static_cast<std::size_t>(x) * 4, from) <= step_sq_;
    }
    return true;
  }

  const Image& src_;
  std::uint8_t* state_;
  Classifier classify_;  // its own copy: each band keeps its own table
  const std::array<std::uint8_t, kStates>& mark_of_;
  int step_sq_;
  int w_;
  int h_;
  std::vector<std::uint32_t>* edge_;  // where note() lists pixels, if anywhere
  std::size_t edge_cap_;
  bool overflowed_ = false;
};

// The mark the fill writes for each state of a reached pixel.
std::array<std::uint8_t, kStates> marks_by_state(const FillMarks& marks) {
  std::array<std::uint8_t, kStates> mark_of{};
  for (std::size_t state = 0; state < kStates; ++state) {
    const std::size_t bits = state << kStateShift;
    if ((bits & kNearWhite) != 0) {
      mark_of[state] = static_cast<std::uint8_t>(
          ((bits & kClose) != 0 ? marks.close_mark : marks.near_white_mark) & kMarkBits);
    }
  }
  return mark_of;
}

// What the bands' fills did: the rows of each band, and whether each band's edge list is whole.
struct BandsFilled {
  std::vector<std::pair<int, int>> bands;
  bool complete = true;
};

// The rows filled in bands across threads, each band from the image's border within it and
// without crossing into the others; `edge` (if any) gets the bands' edge lists, each band listing
// its share of the cap.
BandsFilled fill_bands(const Image& src, std::uint8_t* out, const Classifier& classifier,
                       const std::array<std::uint8_t, kStates>& mark_of, int step_sq,
                       FillEdge* edge) {
  const int w = src.width();
  const int h = src.height();
  std::mutex merge;
  BandsFilled filled;
  std::vector<std::vector<std::uint32_t>> band_edges;
  detail::parallel_rows(h, detail::byte_count(src), [&](int top, int bottom) {
    std::vector<std::uint32_t> band_edge;
    std::size_t band_cap = 0;
    if (edge != nullptr) {
      const auto rows = static_cast<std::size_t>(bottom - top);
      band_cap = edge->cap / static_cast<std::size_t>(h) >= SIZE_MAX / rows
                     ? edge->cap
                     : edge->cap / static_cast<std::size_t>(h) * rows +
                           edge->cap % static_cast<std::size_t>(h) * rows / h;
    }
    BandFill band(src, out, classifier, mark_of, step_sq, edge != nullptr ? &band_edge : nullptr,
                  band_cap);
    Seeds stack;
    auto seed = [&](int x, int y) {
      if ((band.bits_of(x, y) & (kOpen | kReached)) == kOpen) {
        stack.push_back({x, y});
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
    filled.bands.emplace_back(top, bottom);
    if (band.overflowed()) {
      filled.complete = false;
      band_edge = {};
    }
    band_edges.push_back(std::move(band_edge));
  });
  if (edge != nullptr && filled.complete) {
    std::size_t total = 0;
    for (const auto& part : band_edges) {
      total += part.size();
    }
    edge->pixels.reserve(total);
    for (auto& part : band_edges) {
      edge->pixels.insert(edge->pixels.end(), part.begin(), part.end());
      part = {};
    }
  }
  return filled;
}

// Clears what the fill learnt about each pixel; the marks stay. Eight bytes at a time.
void keep_marks_only(detail::ByteMap& out, int w, int h) {
  detail::parallel_rows(h, out.size(), [&](int first, int end) {
    constexpr std::uint64_t kKeep = 0x0101010101010101u * kMarkBits;
    std::uint8_t* p = out.data() + static_cast<std::size_t>(first) * w;
    std::uint8_t* p_end = out.data() + static_cast<std::size_t>(end) * w;
    for (; p + 8 <= p_end; p += 8) {
      std::uint64_t v;
      std::memcpy(&v, p, sizeof v);
      v &= kKeep;
      std::memcpy(p, &v, sizeof v);
    }
    for (; p < p_end; ++p) {
      *p &= kMarkBits;
    }
  });
}

}  // namespace

detail::ByteMap fill_from_border(const Image& src, const Rgb& colour, double threshold,
                                 FillGradient gradient, const FillMarks& marks, FillEdge* edge) {
  const int w = src.width();
  const int h = src.height();
  detail::ByteMap out = detail::zeroed_bytes(w, h);
  if (src.empty() || threshold < 0.0) {
    return out;
  }
  const int limit_sq = detail::whole_squared_limit(threshold * threshold);
  const int step_sq =
      gradient.step < 0.0 ? -1 : detail::whole_squared_limit(gradient.step * gradient.step);
  const Classifier classifier(
      colour, limit_sq,
      step_sq >= 0 ? detail::whole_squared_limit(static_cast<double>(gradient.white_limit)) : -1,
      detail::whole_squared_limit(static_cast<double>(marks.near_white_limit)), marks.close_colour,
      detail::whole_squared_limit(marks.close_limit));
  const std::array<std::uint8_t, kStates> mark_of = marks_by_state(marks);
  if (edge != nullptr) {
    edge->pixels.clear();
    edge->complete = true;
  }

  // The bands first, across threads. What a band's fill would have entered across a band
  // boundary is then seeded and filled on one thread over the whole picture: the pixels reached
  // are the same whatever the order, as the fill is the closure of its rule.
  const BandsFilled filled = fill_bands(src, out.data(), classifier, mark_of, step_sq, edge);
  std::vector<std::uint32_t>* whole_edge =
      edge != nullptr && filled.complete ? &edge->pixels : nullptr;
  BandFill whole(src, out.data(), classifier, mark_of, step_sq, whole_edge,
                 edge != nullptr ? edge->cap : 0);
  Seeds stack;
  for (const auto& [top, bottom] : filled.bands) {
    if (top == 0) {
      continue;
    }
    // Across the boundary between rows top - 1 and top, in both directions.
    for (int x = 0; x < w; ++x) {
      for (const auto& [from, to] : {std::pair{top - 1, top}, std::pair{top, top - 1}}) {
        if ((whole.bits_of(x, from) & kReached) == 0 || (whole.bits_of(x, to) & kReached) != 0) {
          continue;
        }
        whole.note(x, from);  // its neighbour across the boundary is not reached (yet)
        if (whole.enters(x, to, x, from)) {
          stack.push_back({x, to});
        }
      }
    }
  }
  whole.fill(stack, 0, h);
  if (edge != nullptr && (!filled.complete || whole.overflowed())) {
    edge->pixels = {};
    edge->complete = false;
  }
  keep_marks_only(out, w, h);
  return out;
}

}  // namespace glimmora::imaging
