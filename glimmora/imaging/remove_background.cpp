#include "glimmora/imaging/remove_background.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/background_fill.h"
#include "glimmora/imaging/pixel_ops.h"
#include "glimmora/imaging/removal_choices.h"
#include "glimmora/imaging/unmix.h"
#include "glimmora/imaging/white_removal.h"

namespace glimmora::imaging {

namespace {

constexpr std::uint8_t kInterior = 255;
// The largest colour step between neighbours that the background fill follows beyond its
// threshold, as long as the pixels stay near-white: enough for a soft shadow's fade, well below
// a faint outline's step from the white around it.
constexpr double kShadowStep = SHADOW_STEP;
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
constexpr double kShadowGreyDeviation = 3.0;
// Marks a pixel of the removed mask that is a shadow beyond the near-white ones.
constexpr std::uint8_t kShadow = 2;
// Marks a removed pixel that is the background itself (within the noise floor of the colour
// un-mixed from): smooth edges only clear its alpha.
constexpr std::uint8_t kQuiet = 3;
// Marks a near-white pixel that a choice keeps: it stays as it is, no shadow or rim grows into
// it, and for the rim around removed pixels it is part of the subject.
constexpr std::uint8_t kKept = 4;

// Whether any pixel of `src` is near-white for `limit`; stops at the first one found. Without one
// no option removes anything, and a photo with no white in it costs one read.
bool any_near_white(const Image& src, std::int64_t limit) {
  std::atomic<bool> found{false};
  detail::parallel_rows(src.height(), detail::byte_count(src), [&](int first, int end) {
    for (int y = first; y < end && !found.load(std::memory_order_relaxed); ++y) {
      const std::uint8_t* px = src.row(y);
      for (int x = 0; x < src.width(); ++x, px += 4) {
        if (detail::distance_to_white_squared(px) <= limit) {
          found = true;
          return;
        }
      }
    }
  });
  return found;
}

// The removed pixels among `candidates` that have a kept pixel among their four edge neighbours,
// in index order, each once.
std::vector<std::size_t> removed_beside_kept(const detail::ByteMap& mask, int w, int h,
                                             std::vector<std::size_t> candidates) {
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::erase_if(candidates, [&](std::size_t i) {
    const int x = static_cast<int>(i % w);
    const int y = static_cast<int>(i / w);
    return mask[i] == 0 || !((x > 0 && mask[i - 1] == 0) || (x + 1 < w && mask[i + 1] == 0) ||
                             (y > 0 && mask[i - w] == 0) || (y + 1 < h && mask[i + w] == 0));
  });
  return candidates;
}

// The pixels to remove, one byte each: near-white for `limit`, and with Background::border also
// reached by the fill from the border. Those within `quiet_limit` (squared, none when negative)
// of `quiet_colour` are marked kQuiet, the others 1. With Background::border and `edge` given,
// the fill also lists the pixels that may lie on the edge of the removed region in `*edge`.
detail::ByteMap removed_mask(const Image& src, std::int64_t limit, Background background,
                             const BackgroundEstimate& bg, const Rgb& quiet_colour,
                             double quiet_limit, std::optional<std::vector<std::size_t>>* edge) {
  const int w = src.width();
  if (background == Background::border) {
    std::vector<std::size_t> candidates;
    detail::ByteMap mask = fill_from_border(
        src, bg.colour, bg.fill_threshold(), {kShadowStep, limit},
        {limit, 1, quiet_colour, quiet_limit, kQuiet}, edge != nullptr ? &candidates : nullptr);
    if (edge != nullptr) {
      *edge = removed_beside_kept(mask, w, src.height(), std::move(candidates));
    }
    return mask;
  }
  detail::ByteMap mask(static_cast<std::size_t>(w) * src.height());  // each byte written below
  const int quiet = detail::whole_squared_limit(quiet_limit);
  detail::parallel_rows(src.height(), detail::byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* m = mask.data() + static_cast<std::size_t>(y) * w;
      const std::uint8_t* px = src.row(y);
      for (int x = 0; x < w; ++x, px += 4) {
        if (detail::distance_to_white_squared(px) <= limit) {
          m[x] = detail::distance_squared(px, quiet_colour.data()) <= quiet ? kQuiet : 1;
        } else {
          m[x] = 0;
        }
      }
    }
  });
  return mask;
}

// Applies `choices` in order to the removal's marks: the near-white pixels of each one's region
// become removed (kQuiet within `quiet_limit`, squared, of `quiet_colour`, else 1) or kKept, so a
// later choice on the same region overrides an earlier one.
// The regions are taken from `memory` when it holds them, and left in it otherwise.
void apply_choices(const Image& src, detail::ByteMap& mask, const RegionRule& rule,
                   const std::vector<RemovalChoice>& choices, const Rgb& quiet_colour,
                   double quiet_limit, RemovalMemory* memory) {
  const int w = src.width();
  const int quiet = detail::whole_squared_limit(quiet_limit);
  RegionFinder finder(src, rule);
  for (const RemovalChoice& choice : choices) {
    std::shared_ptr<const std::vector<RegionRun>> known;
    if (memory != nullptr) {
      known = memory->region(src, rule.near_white_limit, rule.background, choice.x, choice.y);
    }
    const std::vector<RegionRun>& runs = known ? *known : finder.find(choice.x, choice.y);
    if (!known && memory != nullptr) {
      memory->keep_region(src, rule.near_white_limit, rule.background, choice.x, choice.y, runs);
    }
    for (const RegionRun& run : runs) {
      std::uint8_t* m = mask.data() + static_cast<std::size_t>(run.y) * w;
      const std::uint8_t* px = src.pixel(run.left, run.y);
      for (int x = run.left; x < run.right; ++x, px += 4) {
        if (!rule.near_white(px)) {
          continue;  // passed through by the fill, not part of the white region
        }
        if (choice.verb == ChoiceVerb::keep) {
          m[x] = kKept;
        } else {
          m[x] = detail::distance_squared(px, quiet_colour.data()) <= quiet ? kQuiet : 1;
        }
      }
    }
  }
}

// Marks of 0 to 3 packed four to a byte, pixel i in bits 2 (i % 4) and up of byte i / 4;
// none when a mark is larger.
std::optional<PackedMarks> pack_marks(const detail::ByteMap& marks) {
  constexpr int kBlock = 1 << 16;  // pixels per block, a multiple of 4
  const std::size_t n = marks.size();
  PackedMarks packed{n, std::vector<std::uint8_t>((n + 3) / 4)};
  std::atomic<bool> fits{true};
  const int blocks = static_cast<int>((n + kBlock - 1) / kBlock);
  detail::parallel_rows(blocks, n, [&](int first, int end) {
    const std::size_t stop = std::min(n, static_cast<std::size_t>(end) * kBlock);
    std::uint8_t any = 0;
    for (std::size_t i = static_cast<std::size_t>(first) * kBlock; i < stop; i += 4) {
      std::uint8_t byte = 0;
      for (std::size_t k = 0; k < 4 && i + k < stop; ++k) {
        any |= marks[i + k];
        byte = static_cast<std::uint8_t>(byte | (marks[i + k] & 3) << (2 * k));
      }
      packed.bits[i / 4] = byte;
    }
    if (any > 3) {
      fits = false;
    }
  });
  if (!fits) {
    return std::nullopt;
  }
  return packed;
}

detail::ByteMap unpack_marks(const PackedMarks& packed) {
  constexpr int kBlock = 1 << 16;
  const std::size_t n = packed.count;
  detail::ByteMap marks(n);  // each byte written below
  const int blocks = static_cast<int>((n + kBlock - 1) / kBlock);
  detail::parallel_rows(blocks, n, [&](int first, int end) {
    const std::size_t stop = std::min(n, static_cast<std::size_t>(end) * kBlock);
    for (std::size_t i = static_cast<std::size_t>(first) * kBlock; i < stop; ++i) {
      marks[i] = static_cast<std::uint8_t>((packed.bits[i / 4] >> (2 * (i % 4))) & 3);
    }
  });
  return marks;
}

// Eight mask bytes as one word.
std::uint64_t load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether any of the eight bytes of `v` is 0.
bool has_zero_byte(std::uint64_t v) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  return ((v - kOnes) & ~v & kHighs) != 0;
}

// After rings_around, the mask holds each pixel's ring: kRingMark + k for a pixel k steps (corners
// included) from the nearest removed one, up to the rim's width; removed pixels keep their own
// marks below kRingMark and pixels further in stay 0.
constexpr std::uint8_t kRingMark = 16;
static_assert(kShadow < kRingMark && kKept < kRingMark && kRingMark + SMOOTH_RIM_WIDTH < kInterior);

// The ring of a pixel from its mask byte: 0 for a removed pixel, kInterior beyond the rim.
std::uint8_t ring_of(std::uint8_t mark) {
  if (mark == 0 || mark == kKept) {
    return kInterior;
  }
  return mark < kRingMark ? 0 : static_cast<std::uint8_t>(mark - kRingMark);
}

// Runs collect(first_row, end_row, list) over the rows, split across threads as the pixel passes
// are, and joins the lists in row order.
template <class Collect>
std::vector<std::size_t> collect_by_rows(int rows, std::size_t pixels, Collect&& collect) {
  std::mutex merge;
  std::vector<std::pair<int, std::vector<std::size_t>>> parts;
  detail::parallel_rows(rows, pixels * 4, [&](int first, int end) {
    std::vector<std::size_t> found;
    collect(first, end, found);
    const std::lock_guard lock(merge);
    parts.emplace_back(first, std::move(found));
  });
  std::sort(parts.begin(), parts.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::size_t> all;
  for (auto& part : parts) {
    all.insert(all.end(), part.second.begin(), part.second.end());
  }
  return all;
}

// The pixels of one ring in index order, where each row's pixels start among them (height + 1
// entries), and, once smooth_rim has computed them, their values.
struct Ring {
  std::vector<std::size_t> pixels;
  std::vector<std::size_t> row_start;
  std::vector<std::uint32_t> values;
};

// Fills ring.row_start from ring.pixels.
void index_rows(Ring& ring, int w, int h) {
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
Ring grow_ring(const Ring& from, detail::ByteMap& mask, int w, int h, std::uint8_t mark) {
  Ring to;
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
                found.push_back(row + nx);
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
// does from ring k.
std::vector<Ring> rings_around(detail::ByteMap& mask, int w, int h, int width,
                               std::vector<std::size_t> edge) {
  std::vector<Ring> rings(static_cast<std::size_t>(width) + 1);
  rings[0].pixels = std::move(edge);
  index_rows(rings[0], w, h);
  for (int k = 0; k < width; ++k) {
    rings[static_cast<std::size_t>(k) + 1] =
        grow_ring(rings[static_cast<std::size_t>(k)], mask, w, h,
                  static_cast<std::uint8_t>(kRingMark + k + 1));
  }
  return rings;
}

std::uint8_t scaled_alpha(double alpha, std::uint8_t own) {
  return static_cast<std::uint8_t>(std::lround(alpha * own));
}

// The un-mixed pixel of each colour over `bg`, remembered for the colours met last: background
// to remove holds few distinct colours, and each costs divisions to un-mix.
class UnmixMemo {
 public:
  explicit UnmixMemo(const Rgb& bg) : bg_(bg), entries_(kSize) {}

  // Writes the un-mixed colour and alpha of `px` to `out`.
  void apply(const std::uint8_t* px, std::uint8_t* out) {
    std::uint32_t colour;
    std::memcpy(&colour, px, sizeof colour);
    const std::uint64_t key = std::uint64_t{colour} | kValid;
    Entry& e = entries_[(colour * 0x9E3779B1u) >> (32 - kBits)];
    if (e.key != key) {
      const double alpha = least_alpha(px, bg_);
      recover_colour(px, bg_, alpha, e.value.data());
      e.value[3] = scaled_alpha(alpha, px[3]);
      e.key = key;
    }
    std::memcpy(out, e.value.data(), 4);
  }

 private:
  static constexpr int kBits = 12;
  static constexpr std::size_t kSize = std::size_t{1} << kBits;
  static constexpr std::uint64_t kValid = std::uint64_t{1} << 32;
  struct Entry {
    std::uint64_t key = 0;  // the colour with kValid set once filled
    std::array<std::uint8_t, 4> value{};
  };
  Rgb bg_;
  std::vector<Entry> entries_;
};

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

// Grows kShadow marks in `removed` from the removed pixels into what follows them as a soft grey
// shadow: a pixel joins from an edge neighbour already removed or in the shadow when it is a shade
// of the background that continues the neighbour's fade as the constants above say. So a shadow
// darker than the tolerance, which lies beyond the near-white pixels, is un-mixed like them
// instead of staying an opaque light grey around the subject. Returns, in index order, the removed
// pixels that had a kept edge neighbour before and the shadow's pixels: between them, every
// removed pixel that has a kept edge neighbour now.
std::vector<std::size_t> mark_shadows(const Image& src, detail::ByteMap& removed, const Rgb& bg,
                                      double floor, double grey_deviation,
                                      std::optional<std::vector<std::size_t>> known_edge) {
  const int w = src.width();
  const int h = src.height();
  auto alpha_of = [&](std::size_t i) {
    return shadow_alpha(src.pixel(static_cast<int>(i % w), static_cast<int>(i / w)), bg, floor,
                        grey_deviation);
  };
  // Each entry is a pixel in the removed region or the shadow with a neighbour that may join:
  // to start with, the removed pixels beside kept ones, in index order. Unless the background
  // fill has listed them already, they are found eight pixels at a time where none of them is
  // removed, or all of them and their edge neighbours are.
  const std::vector<std::uint8_t> full_row(static_cast<std::size_t>(w), 1);
  std::vector<std::size_t> frontier =
      known_edge
          ? std::move(*known_edge)
          : collect_by_rows(h, removed.size(), [&](int first, int end, auto& found) {
              for (int y = first; y < end; ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * w;
                const std::uint8_t* m = removed.data() + row;
                const std::uint8_t* up = y > 0 ? m - w : full_row.data();
                const std::uint8_t* down = y + 1 < h ? m + w : full_row.data();
                auto one = [&](int x) {
                  if (m[x] != 0 && ((x > 0 && m[x - 1] == 0) || (x + 1 < w && m[x + 1] == 0) ||
                                    up[x] == 0 || down[x] == 0)) {
                    found.push_back(row + x);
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
  // A pixel a choice keeps is no removed pixel: nothing grows from it.
  std::erase_if(frontier, [&](std::size_t i) { return removed[i] == kKept; });
  std::vector<std::size_t> edge = frontier;
  std::vector<std::size_t> shadow;
  while (!frontier.empty()) {
    const std::size_t i = frontier.back();
    frontier.pop_back();
    const double from = alpha_of(i);
    if (from <= kShadowMinStep) {
      continue;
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
        frontier.push_back(n);
        shadow.push_back(n);
      }
    }
  }
  std::sort(shadow.begin(), shadow.end());
  const auto old_end = static_cast<std::ptrdiff_t>(edge.size());
  edge.insert(edge.end(), shadow.begin(), shadow.end());
  std::inplace_merge(edge.begin(), edge.begin() + old_end, edge.end());
  return edge;
}

// The rim's pixels (the rings around the removed ones, see rings_around) and their values, in
// index order: each gets the alpha of its place between the background and the subject's colour
// further in, and its colour recovered. `removed` holds the removed pixels and the shadow, `edge`
// those of them beside kept pixels (see mark_shadows).
void smooth_rim(const Image& src, detail::ByteMap& removed, std::vector<std::size_t> edge,
                std::int64_t limit, const Rgb& bg, double same_as_bg,
                std::vector<std::size_t>& rim_index, std::vector<std::uint32_t>& rim_value) {
  const int w = src.width();
  const int h = src.height();
  std::vector<Ring> rings = rings_around(removed, w, h, SMOOTH_RIM_WIDTH, std::move(edge));

  // From the innermost ring outwards, so that each ring sees the colours already recovered
  // further in: the subject's colour is carried out to the rim.
  for (std::size_t k = 1; k < rings.size(); ++k) {
    rings[k].values.resize(rings[k].pixels.size());
  }
  // Computes the values of ring k's pixels in row y, from rings further in in rows y - 1 to y + 1.
  auto ring_row = [&](int k, int y) {
    Ring& ring = rings[static_cast<std::size_t>(k)];
    const std::size_t row_first = ring.row_start[static_cast<std::size_t>(y)];
    const std::size_t row_end = ring.row_start[static_cast<std::size_t>(y) + 1];
    if (row_first == row_end) {
      return;
    }
    // Where the last look-up in each ring further in ended, in the row above, this one and the
    // one below: the row's pixels are walked in column order, so each neighbour is found by
    // walking on from there (or at most two columns back).
    std::size_t cursor[3][SMOOTH_RIM_WIDTH + 1];
    for (int dy = -1; dy <= 1; ++dy) {
      const auto ny = static_cast<std::size_t>(std::clamp(y + dy, 0, h - 1));
      for (int r = k + 1; r <= SMOOTH_RIM_WIDTH; ++r) {
        cursor[dy + 1][r] = rings[static_cast<std::size_t>(r)].row_start[ny];
      }
    }
    // A neighbour's value: its own for one further in than the rim, else its ring's.
    auto value_of = [&](int nx, int ny, std::uint8_t ring_n, std::uint8_t* out) {
      if (ring_n == kInterior) {
        std::memcpy(out, src.pixel(nx, ny), 4);
        return;
      }
      const std::size_t n = static_cast<std::size_t>(ny) * w + nx;
      const Ring& other = rings[ring_n];
      std::size_t& c = cursor[ny - y + 1][ring_n];
      while (c > 0 && other.pixels[c - 1] >= n) {
        --c;
      }
      while (other.pixels[c] < n) {
        ++c;
      }
      std::memcpy(out, &other.values[c], 4);
    };
    const std::uint8_t* src_row = src.row(y);
    for (std::size_t idx = row_first; idx < row_end; ++idx) {
      const int x = static_cast<int>(ring.pixels[idx] - static_cast<std::size_t>(y) * w);
      Colour subject{0.0, 0.0, 0.0};
      int count = 0;
      for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny) {
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
          const std::uint8_t ring_n = ring_of(removed[static_cast<std::size_t>(ny) * w + nx]);
          if (ring_n > k) {
            std::uint8_t c[4];
            value_of(nx, ny, ring_n, c);
            subject[0] += c[0];
            subject[1] += c[1];
            subject[2] += c[2];
            ++count;
          }
        }
      }
      const std::uint8_t* px = src_row + static_cast<std::size_t>(x) * 4;
      double alpha = 1.0;
      if (count > 0) {
        for (double& c : subject) {
          c /= count;
        }
        const double distance = std::sqrt((subject[0] - bg[0]) * (subject[0] - bg[0]) +
                                          (subject[1] - bg[1]) * (subject[1] - bg[1]) +
                                          (subject[2] - bg[2]) * (subject[2] - bg[2]));
        const double lighter = (px[0] + px[1] + px[2] - subject[0] - subject[1] - subject[2]) / 3.0;
        if (lighter >= kFadeStep && detail::distance_to_white_squared(px) <= limit) {
          // Near-white and fading out towards the background, like a soft shadow: un-mixed as
          // the background itself is.
          alpha = least_alpha(px, bg);
        } else if (distance > same_as_bg) {
          alpha = std::max(alpha_towards(px, bg, subject), least_alpha(px, bg));
        }
        // Otherwise the subject is as light as the background (a white page): no line to measure
        // along, and the pixel stays opaque.
      }
      std::uint8_t out[4];
      recover_colour(px, bg, alpha, out);
      out[3] = scaled_alpha(alpha, px[3]);
      std::memcpy(&ring.values[idx], out, 4);
    }
  };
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
  detail::parallel_rows(h, total * kRimPixelBytes, [&](int first, int end) {
    for (int t = first; t < end + SMOOTH_RIM_WIDTH - 1; ++t) {
      for (int k = SMOOTH_RIM_WIDTH; k >= 1; --k) {
        const int y = t - (SMOOTH_RIM_WIDTH - k);
        const int low = first == 0 ? 0 : first + (SMOOTH_RIM_WIDTH - k);
        const int high = end == h ? h : end - (SMOOTH_RIM_WIDTH - k);
        if (y >= low && y < high) {
          ring_row(k, y);
          done_at(k, y) = 1;
        }
      }
    }
  });
  for (int k = SMOOTH_RIM_WIDTH - 1; k >= 1; --k) {
    for (int y = 0; y < h; ++y) {
      if (done_at(k, y) == 0) {
        ring_row(k, y);
      }
    }
  }

  // The rings joined in index order: row by row, the row's pixels of each ring merged.
  rim_index.resize(total);
  rim_value.resize(total);
  detail::parallel_rows(h, total * kRimPixelBytes / 16, [&](int first, int end) {
    std::size_t at[SMOOTH_RIM_WIDTH + 1];
    std::size_t stop[SMOOTH_RIM_WIDTH + 1];
    std::size_t out = 0;
    for (std::size_t k = 1; k < rings.size(); ++k) {
      at[k] = rings[k].row_start[static_cast<std::size_t>(first)];
      stop[k] = rings[k].row_start[static_cast<std::size_t>(end)];
      out += at[k];
    }
    for (;; ++out) {
      std::size_t best = 0;
      std::size_t least = 0;
      for (std::size_t k = 1; k < rings.size(); ++k) {
        if (at[k] < stop[k] && (best == 0 || rings[k].pixels[at[k]] < least)) {
          least = rings[k].pixels[at[k]];
          best = k;
        }
      }
      if (best == 0) {
        break;
      }
      rim_index[out] = least;
      rim_value[out] = rings[best].values[at[best]];
      ++at[best];
    }
  });
}

}  // namespace

namespace {

// Whether `a` and `b` are the same picture: the same pixels in memory (pinned by the memory's own
// copy of the handle, so that no other picture can have taken their place) seen through the same
// window.
bool same_picture(const Image& a, const Image& b) {
  return a.buffer() == b.buffer() && a.row(0) == b.row(0) && a.width() == b.width() &&
         a.height() == b.height() && a.stride() == b.stride();
}

}  // namespace

void RemovalMemory::clear() {
  const std::lock_guard lock(lock_);
  entry_.reset();
  regions_.reset();
}

std::optional<RemovalMemory::Entry> RemovalMemory::find(const Image& picture, std::int64_t limit,
                                                        Background background, bool smooth) const {
  const std::lock_guard lock(lock_);
  if (!entry_ || entry_->limit != limit || entry_->background != background ||
      entry_->smooth != smooth || !same_picture(entry_->picture, picture)) {
    return std::nullopt;
  }
  return entry_;
}

std::shared_ptr<const std::vector<RegionRun>> RemovalMemory::region(const Image& picture,
                                                                    std::int64_t limit,
                                                                    Background background, int x,
                                                                    int y) const {
  const std::lock_guard lock(lock_);
  if (!regions_ || regions_->limit != limit || regions_->background != background ||
      !same_picture(regions_->picture, picture)) {
    return nullptr;
  }
  for (const FoundRegion& found : regions_->found) {
    if (found.x == x && found.y == y) {
      return found.runs;
    }
  }
  return nullptr;
}

void RemovalMemory::keep_region(const Image& picture, std::int64_t limit, Background background,
                                int x, int y, const std::vector<RegionRun>& runs) {
  const std::size_t bound = static_cast<std::size_t>(picture.width()) * picture.height() / 64;
  if (runs.size() > bound) {
    return;
  }
  auto kept = std::make_shared<const std::vector<RegionRun>>(runs);
  const std::lock_guard lock(lock_);
  if (!regions_ || regions_->limit != limit || regions_->background != background ||
      !same_picture(regions_->picture, picture)) {
    regions_ = Regions{picture, limit, background, {}, 0};
  }
  std::vector<FoundRegion>& found = regions_->found;
  std::erase_if(found, [&](const FoundRegion& f) {
    const bool same = f.x == x && f.y == y;
    regions_->runs -= same ? f.runs->size() : 0;
    return same;
  });
  while (!found.empty() && regions_->runs + runs.size() > bound) {
    regions_->runs -= found.front().runs->size();
    found.erase(found.begin());
  }
  found.push_back({x, y, std::move(kept)});
  regions_->runs += runs.size();
}

void RemovalMemory::keep(Entry entry) {
  const std::lock_guard lock(lock_);
  entry_ = std::move(entry);
}

Image remove_background(const Image& src, std::optional<double> tolerance, RemovalOptions options) {
  if (src.empty()) {
    return src;
  }
  return detail::RemovedRows(src, tolerance, options).image();
}

namespace detail {

class RemovedRows::Memo : public UnmixMemo {
 public:
  using UnmixMemo::UnmixMemo;
};

class RemovedRows::RowReader : public RowSource::Reader {
 public:
  explicit RowReader(const RemovedRows& rows)
      : rows_(rows), memo_(rows.bg_), row_(static_cast<std::size_t>(rows.src_.width()) * 4) {}

  const std::uint8_t* row(int y) override {
    const Box& window = rows_.window_;
    if (!rows_.removes_) {
      return rows_.src_.pixel(window.left, window.top + y);
    }
    rows_.build_row(window.top + y, window.left, window.right, row_.data(), memo_);
    return row_.data();
  }

 private:
  const RemovedRows& rows_;
  Memo memo_;
  std::vector<std::uint8_t> row_;
};

RemovedRows::RemovedRows(const Image& src, std::optional<double> tolerance, RemovalOptions options,
                         RemovalMemory* memory)
    : src_(src), window_{0, 0, src.width(), src.height()} {
  if (src.empty()) {
    return;
  }
  const std::int64_t limit = detail::white_limit(tolerance);
  smooth_ = options.edges == Edges::smooth;
  std::optional<RemovalMemory::Entry> known =
      memory != nullptr ? memory->find(src, limit, options.background, smooth_) : std::nullopt;
  if (!known && !any_near_white(src, limit)) {
    return;
  }
  removes_ = true;
  const BackgroundEstimate estimate = known ? known->estimate : estimate_background(src);
  // The colour to un-mix from: the border's when it counts as near-white, else white itself.
  const bool border_is_white = detail::distance_to_white_squared(estimate.colour.data()) <= limit;
  bg_ = border_is_white ? estimate.colour : Rgb{255, 255, 255};
  const double floor = border_is_white ? estimate.noise_floor() : 0.0;
  const double same_as_bg = border_is_white ? estimate.fill_threshold() : 0.0;
  // The removed pixels beside kept ones, when the fill can tell them without a pass of its own
  // and no choice changes the marks after it.
  std::optional<std::vector<std::size_t>> fill_edge;
  const double quiet_limit = smooth_ ? floor * floor : -1.0;
  if (known) {
    marks_ = unpack_marks(*known->marks);
  } else {
    const bool fill_lists_edge = smooth_ && options.choices.empty();
    marks_ = removed_mask(src, limit, options.background, estimate, bg_, quiet_limit,
                          fill_lists_edge ? &fill_edge : nullptr);
    // Only the fill from the border is worth keeping: the marks of Background::all are one pass
    // over the pixels, which costs what packing and unpacking them would.
    if (memory != nullptr && options.background == Background::border) {
      if (std::optional<PackedMarks> packed = pack_marks(marks_)) {
        memory->keep({src, limit, options.background, smooth_, estimate,
                      std::make_shared<const PackedMarks>(*std::move(packed))});
      }
    }
  }
  if (!options.choices.empty()) {
    apply_choices(src, marks_, region_rule(tolerance, options.background, estimate),
                  options.choices, bg_, quiet_limit, memory);
  }
  if (!smooth_) {
    return;
  }
  std::vector<std::size_t> edge = mark_shadows(
      src, marks_, bg_, floor, std::max(kShadowGreyDeviation, floor), std::move(fill_edge));
  smooth_rim(src, marks_, std::move(edge), limit, bg_, same_as_bg, rim_index_, rim_value_);
}

bool RemovedRows::removes(std::uint8_t mark) {
  return mark != 0 && mark != kKept && mark < kRingMark;
}

std::unique_ptr<RowSource::Reader> RemovedRows::reader() const {
  return std::make_unique<RowReader>(*this);
}

// Hard edges clear the alpha of every removed pixel. Smooth edges un-mix the removed pixels and
// the shadow from the background colour (the background itself only loses its alpha) and take
// the rim's values as found.
void RemovedRows::build_row(int y, int left, int right, std::uint8_t* out, Memo& memo) const {
  const int w = right - left;
  const std::uint8_t* row = src_.pixel(left, y);
  std::memcpy(out, row, static_cast<std::size_t>(w) * 4);
  const std::size_t first = static_cast<std::size_t>(y) * src_.width() + left;
  const std::uint8_t* m = marks_.data() + first;
  for (int x = 0; x < w; ++x) {
    if (x + 8 <= w && load8(m + x) == 0) {
      x += 7;  // eight kept pixels
      continue;
    }
    if (m[x] == 0 || m[x] == kKept) {
      continue;
    }
    std::uint8_t* o = out + static_cast<std::size_t>(x) * 4;
    if (!smooth_) {
      o[3] = 0;
      continue;
    }
    if (m[x] >= kRingMark) {
      continue;  // the rim, written below
    }
    if (m[x] == kQuiet) {
      o[3] = 0;  // the background itself; its colour is already in place
      continue;
    }
    memo.apply(row + static_cast<std::size_t>(x) * 4, o);
  }
  auto i = static_cast<std::size_t>(std::lower_bound(rim_index_.begin(), rim_index_.end(), first) -
                                    rim_index_.begin());
  for (; i < rim_index_.size() && rim_index_[i] < first + w; ++i) {
    std::memcpy(out + (rim_index_[i] - first) * 4, &rim_value_[i], 4);
  }
}

std::uint8_t RemovedRows::alpha_at(int x, int y, Memo& memo) const {
  const std::size_t i = static_cast<std::size_t>(y) * src_.width() + x;
  const std::uint8_t mark = marks_[i];
  const std::uint8_t* px = src_.pixel(x, y);
  if (mark == 0 || mark == kKept) {
    return px[3];
  }
  if (!smooth_) {
    return 0;
  }
  if (mark >= kRingMark) {
    const auto found = std::lower_bound(rim_index_.begin(), rim_index_.end(), i);
    std::uint8_t value[4];
    std::memcpy(value, &rim_value_[static_cast<std::size_t>(found - rim_index_.begin())], 4);
    return value[3];
  }
  if (mark == kQuiet) {
    return 0;
  }
  std::uint8_t value[4];
  memo.apply(px, value);
  return value[3];
}

std::optional<Box> RemovedRows::content_box() const {
  if (!removes_) {
    return surviving_box(src_, NO_WHITE_REMOVAL);
  }
  // Most of what the scan meets is the background itself (or, with hard edges, any removed
  // pixel), eight of whose marks are read at a time, or kept pixels.
  class Visible {
   public:
    explicit Visible(const RemovedRows& rows)
        : rows_(rows),
          memo_(rows.bg_),
          hidden_(0x0101010101010101u * (rows.smooth_ ? kQuiet : 1)) {}

    bool operator()(int x, int y) {
      const std::uint8_t mark = marks(y)[x];
      const bool kept = mark == 0 || mark == kKept;
      if (mark == kQuiet || (!kept && !rows_.smooth_)) {
        return false;
      }
      return kept ? rows_.src_.pixel(x, y)[3] != 0 : rows_.alpha_at(x, y, memo_) != 0;
    }
    int forward(int x, int y, int end) const {
      const std::uint8_t* m = marks(y);
      while (x + 8 <= end && load8(m + x) == hidden_) {
        x += 8;
      }
      return x;
    }
    int backward(int x, int y, int stop) const {
      const std::uint8_t* m = marks(y);
      while (x - 7 >= stop && load8(m + x - 7) == hidden_) {
        x -= 8;
      }
      return x;
    }

   private:
    const std::uint8_t* marks(int y) const {
      return rows_.marks_.data() + static_cast<std::size_t>(y) * rows_.src_.width();
    }
    const RemovedRows& rows_;
    Memo memo_;
    std::uint64_t hidden_;  // eight marks of pixels that are surely transparent
  };
  return visible_box(src_.width(), src_.height(), byte_count(src_),
                     [this] { return Visible(*this); });
}

Image RemovedRows::image() const {
  if (!removes_) {
    return src_;
  }
  ImageBuffer out(src_.width(), src_.height());
  parallel_rows(src_.height(), byte_count(src_), [&](int first, int end) {
    Memo memo(bg_);
    for (int y = first; y < end; ++y) {
      build_row(y, 0, src_.width(), out.row(y), memo);
    }
  });
  return std::move(out).finish();
}

}  // namespace detail

}  // namespace glimmora::imaging
