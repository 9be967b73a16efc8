#include "glimmora/imaging/removal_rim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/removal_marks.h"
#include "glimmora/imaging/threads.h"
#include "glimmora/imaging/unmix.h"

namespace glimmora::imaging::detail {

namespace {

static_assert(kShadow < kRingMark && kKept < kRingMark && kRingMark + SMOOTH_RIM_WIDTH < kInterior);

constexpr double kFadeStep = 0.3;
// A soft grey shadow beyond the near-white pixels fades: from one pixel to the next its alpha
// rises by more than kShadowMinStep (two levels on white; a shaded surface changes more slowly)
// and by at most kShadowMaxStep (an anti-aliased edge rises faster). It starts from removed
// pixels that are already more than kShadowMinStep into the fade, so that a thin outline beside
// clean background is no shadow. It lets the background show through (kShadowMaxAlpha), and its
// colour stays within kShadowGreyDeviation levels of a shade of the background.
constexpr double kShadowMinStep = 2.5 / 255.0;
constexpr double kShadowMaxStep = 0.1;
constexpr double kShadowMaxAlpha = 0.5;

// Runs collect(first_row, end_row, list) over the rows, split across threads as the pixel passes
// are, and joins the lists in row order; each part goes as soon as it is copied.
template <class Collect>
std::vector<std::uint32_t> collect_by_rows(int rows, std::size_t pixels, Collect&& collect) {
  std::mutex merge;
  std::vector<std::pair<int, std::vector<std::uint32_t>>> parts;
  parallel_rows(rows, pixels * 4, [&](int first, int end) {
    std::vector<std::uint32_t> found;
    collect(first, end, found);
    const std::lock_guard lock(merge);
    parts.emplace_back(first, std::move(found));
  });
  if (parts.size() == 1) {
    return std::move(parts.front().second);
  }
  std::sort(parts.begin(), parts.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t total = 0;
  for (const auto& part : parts) {
    total += part.second.size();
  }
  std::vector<std::uint32_t> all;
  all.reserve(total);
  for (auto& part : parts) {
    all.insert(all.end(), part.second.begin(), part.second.end());
    part.second = {};
  }
  return all;
}

// Fills ring.row_start from ring.pixels.
void index_rows(RimRing& ring, int w, int h) {
  ring.row_start.resize(static_cast<std::size_t>(h) + 1);
  std::size_t r = 0;
  for (int y = 0; y <= h; ++y) {
    const std::size_t first = static_cast<std::size_t>(y) * w;
    while (r < ring.pixels.size() && ring.pixels[r] < first) {
      ++r;
    }
    ring.row_start[static_cast<std::size_t>(y)] = r;
  }
}

// Rim pixels are few but each costs far more than a pixel of a plain pass; this many bytes' worth
// of such a pass each, to size the split across threads.
constexpr std::size_t kRimPixelBytes = 1024;

// Marks the kept pixels of `mask` (0) next to `from`'s pixels, corners included, with `mark`, and
// lists them in index order. Each row's new pixels come from `from`'s pixels in the row and the
// two beside it, and are marked and listed by the thread that owns the row.
RimRing grow_ring(const RimRing& from, ByteMap& mask, int w, int h, std::uint8_t mark) {
  RimRing to;
  to.pixels = collect_by_rows(
      h, from.pixels.size() * kRimPixelBytes / 4, [&](int first, int end, auto& found) {
        for (int y = first; y < end; ++y) {
          const std::size_t row = static_cast<std::size_t>(y) * w;
          // from's pixels in rows y - 1, y and y + 1, walked together by column.
          std::size_t at[3];
          std::size_t stop[3];
          std::size_t base[3];
          int sources = 0;
          for (int sy = std::max(y - 1, 0); sy <= std::min(y + 1, h - 1); ++sy, ++sources) {
            at[sources] = from.row_start[static_cast<std::size_t>(sy)];
            stop[sources] = from.row_start[static_cast<std::size_t>(sy) + 1];
            base[sources] = static_cast<std::size_t>(sy) * w;
          }
          int next = 0;  // the first column not looked at yet
          for (;;) {
            int x = w;
            for (int s = 0; s < sources; ++s) {
              if (at[s] < stop[s]) {
                x = std::min(x, static_cast<int>(from.pixels[at[s]] - base[s]));
              }
            }
            if (x == w) {
              break;
            }
            for (int s = 0; s < sources; ++s) {
              if (at[s] < stop[s] && static_cast<int>(from.pixels[at[s]] - base[s]) == x) {
                ++at[s];
              }
            }
            for (int nx = std::max(x - 1, next); nx <= std::min(x + 1, w - 1); ++nx) {
              if (mask[row + nx] == 0) {
                mask[row + nx] = mark;
                found.push_back(static_cast<std::uint32_t>(row + nx));
              }
            }
            next = x + 2;
          }
        }
      });
  index_rows(to, w, h);
  return to;
}

// Marks the rings around the removed pixels of `mask` (see kRingMark) and lists the pixels of
// each ring k in rings[k], k from 1 to `width`. `edge` lists in index order every removed pixel
// with a kept one among its four edge neighbours, and may list other removed pixels: every kept
// pixel with a removed one among its eight neighbours is beside one of those (beside a removed
// edge neighbour, or, if both pixels between it and a removed corner neighbour are kept, beside
// that corner, which then has a kept edge neighbour), so ring 1 grows from `edge` as ring k + 1
// does from ring k. Ring 0, `edge` itself, is left empty once ring 1 has grown from it.
Rim rings_around(ByteMap& mask, int w, int h, int width, std::vector<std::uint32_t> edge) {
  Rim rings(static_cast<std::size_t>(width) + 1);
  rings[0].pixels = std::move(edge);
  index_rows(rings[0], w, h);
  for (int k = 0; k < width; ++k) {
    rings[static_cast<std::size_t>(k) + 1] =
        grow_ring(rings[static_cast<std::size_t>(k)], mask, w, h,
                  static_cast<std::uint8_t>(kRingMark + k + 1));
    if (k == 0) {
      rings[0] = {};
    }
  }
  return rings;
}

// How dark a shadow `px` would be over `bg`: 0 when it is the background within `floor`, else
// the least alpha of its un-mixing. Negative when `px` is not a shade of `bg` (a colour, or
// lighter than the background in some channel).
double shadow_alpha(const std::uint8_t* px, const Rgb& bg, double floor, double grey_deviation) {
  if (colour_distance(px, bg) <= floor) {
    return 0.0;
  }
  const double shade =
      static_cast<double>(px[0] + px[1] + px[2]) / std::max(1, bg[0] + bg[1] + bg[2]);
  for (int c = 0; c < 3; ++c) {
    if (std::abs(px[c] - shade * bg[c]) > grey_deviation) {
      return -1.0;
    }
  }
  return least_alpha(px, bg);
}

// Works out the values of the rim's rings, one ring's pixels in one row at a time (see
// smooth_rim): each pixel from its neighbours further in, whose values are known by then.
class RingRows {
 public:
  RingRows(const Image& src, const ByteMap& removed, Rim& rings, std::int64_t limit, const Rgb& bg,
           double same_as_bg, bool lighter_is_noise)
      : src_(src),
        removed_(removed),
        rings_(rings),
        limit_(limit),
        bg_(bg),
        same_as_bg_(same_as_bg),
        lighter_is_noise_(lighter_is_noise),
        w_(src.width()),
        h_(src.height()) {}

  // Computes the values of ring k's pixels in row y, from rings further in in rows y - 1 to y + 1.
  void compute(int k, int y) const {
    RimRing& ring = rings_[static_cast<std::size_t>(k)];
    const std::size_t row_first = ring.row_start[static_cast<std::size_t>(y)];
    const std::size_t row_end = ring.row_start[static_cast<std::size_t>(y) + 1];
    if (row_first == row_end) {
      return;
    }
    Cursors cursor;
    start_cursors(k, y, cursor);
    const std::uint8_t* src_row = src_.row(y);
    for (std::size_t idx = row_first; idx < row_end; ++idx) {
      const int x = static_cast<int>(ring.pixels[idx] - static_cast<std::size_t>(y) * w_);
      Colour subject{0.0, 0.0, 0.0};
      const int count = sum_further_in(k, x, y, cursor, subject);
      std::uint8_t out[4];
      rim_pixel(src_row + static_cast<std::size_t>(x) * 4, subject, count, out);
      std::memcpy(&ring.values[idx], out, 4);
    }
  }

 private:
  // Where the last look-up in each ring further in ended, in the row above, this one and the
  // one below: a row's pixels are walked in column order, so each neighbour is found by walking
  // on from there (or at most two columns back).
  using Cursors = std::size_t[3][SMOOTH_RIM_WIDTH + 1];

  // Sets the cursors of the rings further in than k to the starts of rows y - 1 to y + 1.
  void start_cursors(int k, int y, Cursors& cursor) const {
    for (int dy = -1; dy <= 1; ++dy) {
      const auto ny = static_cast<std::size_t>(std::clamp(y + dy, 0, h_ - 1));
      for (int r = k + 1; r <= SMOOTH_RIM_WIDTH; ++r) {
        cursor[dy + 1][r] = rings_[static_cast<std::size_t>(r)].row_start[ny];
      }
    }
  }

  // The value of neighbour (nx, ny) of a pixel in row y: its own for one further in than the
  // rim, else its ring's.
  void value_of(int nx, int ny, int y, std::uint8_t ring_n, Cursors& cursor,
                std::uint8_t* out) const {
    if (ring_n == kInterior) {
      std::memcpy(out, src_.pixel(nx, ny), 4);
      return;
    }
    const std::size_t n = static_cast<std::size_t>(ny) * w_ + nx;
    const RimRing& other = rings_[ring_n];
    std::size_t& c = cursor[ny - y + 1][ring_n];
    while (c > 0 && other.pixels[c - 1] >= n) {
      --c;
    }
    while (other.pixels[c] < n) {
      ++c;
    }
    std::memcpy(out, &other.values[c], 4);
  }

  // Adds to `subject` the colours of the eight neighbours of (x, y) further in than ring k, and
  // returns how many there are.
  int sum_further_in(int k, int x, int y, Cursors& cursor, Colour& subject) const {
    int count = 0;
    for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, h_ - 1); ++ny) {
      for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, w_ - 1); ++nx) {
        const std::uint8_t ring_n = ring_of(removed_[static_cast<std::size_t>(ny) * w_ + nx]);
        if (ring_n > k) {
          std::uint8_t c[4];
          value_of(nx, ny, y, ring_n, cursor, c);
          subject[0] += c[0];
          subject[1] += c[1];
          subject[2] += c[2];
          ++count;
        }
      }
    }
    return count;
  }

  // The rim pixel `px` un-mixed from the background, given the sum of the colours of its
  // `count` neighbours further in.
  void rim_pixel(const std::uint8_t* px, Colour subject, int count, std::uint8_t* out) const {
    double alpha = 1.0;
    if (count > 0) {
      for (double& c : subject) {
        c /= count;
      }
      const double distance = std::sqrt((subject[0] - bg_[0]) * (subject[0] - bg_[0]) +
                                        (subject[1] - bg_[1]) * (subject[1] - bg_[1]) +
                                        (subject[2] - bg_[2]) * (subject[2] - bg_[2]));
      const double lighter = (px[0] + px[1] + px[2] - subject[0] - subject[1] - subject[2]) / 3.0;
      if (lighter >= kFadeStep && distance_to_white_squared(px) <= limit_) {
        // Near-white and fading out towards the background, like a soft shadow: un-mixed as
        // the background itself is.
        alpha = least_alpha(px, bg_);
      } else if (distance > same_as_bg_) {
        std::uint8_t darker[4];
        const std::uint8_t* own = px;  // what the pixel's least alpha is measured on
        if (lighter_is_noise_ && subject[0] + subject[1] + subject[2] < bg_[0] + bg_[1] + bg_[2]) {
          no_lighter_than(px, bg_, darker);
          own = darker;
        }
        alpha = std::max(alpha_towards(px, bg_, subject), least_alpha(own, bg_));
      }
      // Otherwise the subject is as light as the background (a white page): no line to measure
      // along, and the pixel stays opaque.
    } else if (lighter_is_noise_) {
      // Nothing further in: a speck on a photograph's paper, un-mixed as the removed pixels
      // around it are.
      std::uint8_t darker[4];
      no_lighter_than(px, bg_, darker);
      alpha = least_alpha(darker, bg_);
    }
    recover_colour(px, bg_, alpha, out);
    out[3] = scaled_alpha(alpha, px[3]);
  }

  const Image& src_;
  const ByteMap& removed_;
  Rim& rings_;
  std::int64_t limit_;
  const Rgb& bg_;
  double same_as_bg_;
  bool lighter_is_noise_;
  int w_;
  int h_;
};

// The removed pixels of `removed` beside kept ones, in index order. They are found eight pixels
// at a time where none of them is removed, or all of them and their edge neighbours are.
std::vector<std::uint32_t> removed_beside_kept(const ByteMap& removed, int w, int h) {
  const std::vector<std::uint8_t> full_row(static_cast<std::size_t>(w), 1);
  return collect_by_rows(h, removed.size(), [&](int first, int end, auto& found) {
    for (int y = first; y < end; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * w;
      const std::uint8_t* m = removed.data() + row;
      const std::uint8_t* up = y > 0 ? m - w : full_row.data();
      const std::uint8_t* down = y + 1 < h ? m + w : full_row.data();
      auto one = [&](int x) {
        if (m[x] != 0 && ((x > 0 && m[x - 1] == 0) || (x + 1 < w && m[x + 1] == 0) || up[x] == 0 ||
                          down[x] == 0)) {
          found.push_back(static_cast<std::uint32_t>(row + x));
        }
      };
      int x = 0;
      for (; x + 8 <= w; x += 8) {
        const std::uint64_t here = load8(m + x);
        if (here == 0 || (!has_zero_byte(here) && !has_zero_byte(load8(up + x)) &&
                          !has_zero_byte(load8(down + x)) && (x == 0 || m[x - 1] != 0) &&
                          (x + 8 == w || m[x + 8] != 0))) {
          continue;
        }
        for (int i = x; i < x + 8; ++i) {
          one(i);
        }
      }
      for (; x < w; ++x) {
        one(x);
      }
    }
  });
}

// Marks kShadow on the kept pixels of `removed` that continue a soft fade out of the removed
// pixels listed in `edge`, and lists them in the order found. The shadow grows from the edge,
// and from each pixel that joins it, into the kept neighbours that continue the fade. Whether a
// pixel joins depends on its own colour and its neighbour's alone, so the order in which the
// pixels are looked at leaves the shadow as it is: the shadow's own list is the queue of the
// pixels still to grow from.
std::vector<std::uint32_t> grow_soft_shadow(const Image& src, ByteMap& removed,
                                            const std::vector<std::uint32_t>& edge, const Rgb& bg,
                                            double floor, double grey_deviation) {
  const int w = src.width();
  const int h = src.height();
  auto alpha_of = [&](std::size_t i) {
    return shadow_alpha(src.pixel(static_cast<int>(i % w), static_cast<int>(i / w)), bg, floor,
                        grey_deviation);
  };
  std::vector<std::uint32_t> shadow;
  auto grow_from = [&](std::size_t i) {
    const double from = alpha_of(i);
    if (from <= kShadowMinStep) {
      return;
    }
    const int x = static_cast<int>(i % w);
    const int y = static_cast<int>(i / w);
    const std::size_t neighbours[] = {x > 0 ? i - 1 : i, x + 1 < w ? i + 1 : i, y > 0 ? i - w : i,
                                      y + 1 < h ? i + w : i};
    for (const std::size_t n : neighbours) {
      if (removed[n] != 0) {
        continue;
      }
      const double a = alpha_of(n);
      if (a > from + kShadowMinStep && a <= from + kShadowMaxStep && a <= kShadowMaxAlpha) {
        removed[n] = kShadow;
        shadow.push_back(static_cast<std::uint32_t>(n));
      }
    }
  };
  for (const std::uint32_t i : edge) {
    grow_from(i);
  }
  for (std::size_t next = 0; next < shadow.size(); ++next) {
    grow_from(shadow[next]);
  }
  return shadow;
}

// Merges `more`, whose pixels are none of `sorted`'s, into `sorted`, keeping it in index order:
// from the two lists' ends, in place.
void merge_into(std::vector<std::uint32_t>& sorted, std::vector<std::uint32_t> more) {
  if (more.empty()) {
    return;
  }
  std::sort(more.begin(), more.end());
  std::size_t from_sorted = sorted.size();
  std::size_t from_more = more.size();
  sorted.resize(from_sorted + from_more);
  for (std::size_t out = sorted.size(); from_more > 0;) {
    if (from_sorted > 0 && sorted[from_sorted - 1] > more[from_more - 1]) {
      sorted[--out] = sorted[--from_sorted];
    } else {
      sorted[--out] = more[--from_more];
    }
  }
}

}  // namespace

std::vector<std::uint32_t> mark_shadows(const Image& src, ByteMap& removed, const Rgb& bg,
                                        double floor, double grey_deviation,
                                        std::optional<std::vector<std::uint32_t>> known_edge) {
  std::vector<std::uint32_t> edge =
      known_edge ? std::move(*known_edge) : removed_beside_kept(removed, src.width(), src.height());
  // A pixel a choice keeps is no removed pixel: nothing grows from it.
  std::erase_if(edge, [&](std::uint32_t i) { return removed[i] == kKept; });
  std::vector<std::uint32_t> shadow =
      grow_soft_shadow(src, removed, edge, bg, floor, grey_deviation);
  merge_into(edge, std::move(shadow));
  return edge;
}

Rim smooth_rim(const Image& src, ByteMap& removed, std::vector<std::uint32_t> edge,
               std::int64_t limit, const Rgb& bg, double same_as_bg, bool lighter_is_noise) {
  const int w = src.width();
  const int h = src.height();
  Rim rings = rings_around(removed, w, h, SMOOTH_RIM_WIDTH, std::move(edge));

  // From the innermost ring outwards, so that each ring sees the colours already recovered
  // further in: the subject's colour is carried out to the rim.
  for (std::size_t k = 1; k < rings.size(); ++k) {
    rings[k].values.resize(rings[k].pixels.size());
  }
  const RingRows ring_rows(src, removed, rings, limit, bg, same_as_bg, lighter_is_noise);

  // Ring k in row y needs ring k + 1 in rows y - 1 to y + 1 only, so all rings are done in one
  // walk down the rows, ring k a row behind ring k + 1: the rows read are still at hand. Row bands
  // go to threads; a band's own rows suffice for ring k except within SMOOTH_RIM_WIDTH - k rows
  // of a boundary with another band, and those rows are done afterwards.
  std::vector<std::uint8_t> done(static_cast<std::size_t>(SMOOTH_RIM_WIDTH + 1) * h, 0);
  auto done_at = [&](int k, int y) -> std::uint8_t& {
    return done[static_cast<std::size_t>(k) * h + static_cast<std::size_t>(y)];
  };
  std::size_t total = 0;
  for (std::size_t k = 1; k < rings.size(); ++k) {
    total += rings[k].pixels.size();
  }
  parallel_rows(h, total * kRimPixelBytes, [&](int first, int end) {
    for (int t = first; t < end + SMOOTH_RIM_WIDTH - 1; ++t) {
      for (int k = SMOOTH_RIM_WIDTH; k >= 1; --k) {
        const int y = t - (SMOOTH_RIM_WIDTH - k);
        const int low = first == 0 ? 0 : first + (SMOOTH_RIM_WIDTH - k);
        const int high = end == h ? h : end - (SMOOTH_RIM_WIDTH - k);
        if (y >= low && y < high) {
          ring_rows.compute(k, y);
          done_at(k, y) = 1;
        }
      }
    }
  });
  for (int k = SMOOTH_RIM_WIDTH - 1; k >= 1; --k) {
    for (int y = 0; y < h; ++y) {
      if (done_at(k, y) == 0) {
        ring_rows.compute(k, y);
      }
    }
  }
  return rings;
}

std::uint32_t rim_value_at(const Rim& rim, int ring, int x, int y, int width) {
  const RimRing& r = rim[static_cast<std::size_t>(ring)];
  const std::size_t i = static_cast<std::size_t>(y) * width + x;
  const auto first = r.pixels.begin() + static_cast<std::ptrdiff_t>(r.row_start[y]);
  const auto end = r.pixels.begin() + static_cast<std::ptrdiff_t>(r.row_start[y + 1]);
  return r.values[static_cast<std::size_t>(std::lower_bound(first, end, i) - r.pixels.begin())];
}

}  // namespace glimmora::imaging::detail
