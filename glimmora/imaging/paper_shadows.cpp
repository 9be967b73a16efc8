#include "glimmora/imaging/paper_field.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/edge_growth.h"
#include "glimmora/imaging/paper_texture.h"
#include "glimmora/imaging/removal_marks.h"
#include "glimmora/imaging/sparse_bits.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging::detail {

namespace {

static_assert(kPaperShadow != kKept && kPaperShadow < kRingMark && kPaperShadow != kShadow &&
              kPaperShadow != kBackgroundItself);
// Marks a kept pixel found to join the shadow, until all are found.
constexpr std::uint8_t kJoining = 6;
static_assert(kJoining != kPaperShadow && kJoining != kKept && kJoining < kRingMark);
// A shadow keeps at least this share of the paper's light: darker is the subject (a black cat's
// fur), not the paper in shade.
constexpr double kLeastShadowRatio = 0.3;
// A shadow darkens the paper by at least this share of the paper's noise (levels, on average
// over the channels).
constexpr double kShadowDarker = 0.25;
// Marks a kept pixel the shadow has entered, until the growth ends.
constexpr std::uint8_t kGrown = 7;
static_assert(kGrown != kPaperShadow && kGrown != kKept && kGrown != kJoining &&
              kGrown < kRingMark);
// A part of the growth is a shadow when at least this share of its edge meets removed pixels.
constexpr double kLeastPaperEdge = 0.2;
// Mark a part of the growth while it is weighed, and after when it stays a shadow.
constexpr std::uint8_t kWeighed = 8;
constexpr std::uint8_t kWeighedShadow = 9;
static_assert(kWeighed > kGrown && kWeighedShadow < kRingMark);
// How far a shadow's channel may stray from the paper's scaled by the shadow's darkness (levels),
// at least; the paper's noise widens it.
constexpr double kHueTolerance = 6.0;
// The largest colour step (levels) between a shadow's pixel and any of its edge neighbours, at
// least; the paper's noise widens it. A shadow fades smoothly; the subject's edge is a step.
constexpr double kShadowGradient = 24.0;
// How many steps the shadow reaches past where the subject's texture stopped it: the band beside
// the subject's edge, whose window takes the edge for texture.
constexpr int kEdgeBand = 4;

int squared(int v) {
  return v * v;
}

// Squared colour distance between pixels `a` and `b`.
int distance_squared(const std::uint8_t* a, const std::uint8_t* b) {
  return squared(a[0] - b[0]) + squared(a[1] - b[1]) + squared(a[2] - b[2]);
}

// Whether every edge neighbour of pixel (x, y) lies within the squared `limit` of it.
bool smooth_at(const Image& src, int x, int y, int limit) {
  const std::uint8_t* px = src.pixel(x, y);
  return (x == 0 || distance_squared(px, px - 4) <= limit) &&
         (x + 1 == src.width() || distance_squared(px, px + 4) <= limit) &&
         (y == 0 || distance_squared(px, src.pixel(x, y - 1)) <= limit) &&
         (y + 1 == src.height() || distance_squared(px, src.pixel(x, y + 1)) <= limit);
}

// Whether pixel (x, y) and each of its edge neighbours are smooth_at: a texture passes the test
// at a pixel here and there, seldom at five together.
bool smooth_around(const Image& src, int x, int y, int limit) {
  return smooth_at(src, x, y, limit) && (x == 0 || smooth_at(src, x - 1, y, limit)) &&
         (x + 1 == src.width() || smooth_at(src, x + 1, y, limit)) &&
         (y == 0 || smooth_at(src, x, y - 1, limit)) &&
         (y + 1 == src.height() || smooth_at(src, x, y + 1, limit));
}

// The squared step limit of shadows on paper with `noise`, `widen` times as wide.
int gradient_limit(double noise, double widen) {
  const double step = widen * std::max(kShadowGradient, 2.5 * noise);
  return static_cast<int>(step * step);
}

// A part of the subject that looks like a shadow (a white bird's smooth grey plumage) lies behind
// its outline, which the growth does not take, and meets the removed paper only at a few gaps in
// it; a shadow lies on the paper and meets it along much of its edge. Each connected part the
// growth took (kGrown, listed in `grown`) goes back to the kept pixels when less than
// kLeastPaperEdge of its edge neighbours that are not in it are removed; the others become
// kPaperShadow.
void keep_parts_behind_outlines(ByteMap& marks, int w, int h,
                                const std::vector<std::uint32_t>& grown) {
  std::vector<std::uint32_t> part;
  std::vector<std::uint32_t> frontier;
  for (const std::uint32_t start : grown) {
    if (marks[start] != kGrown) {
      continue;
    }
    part.clear();
    frontier.assign(1, start);
    marks[start] = kWeighed;
    std::size_t paper = 0;
    std::size_t edge = 0;
    while (!frontier.empty()) {
      const std::uint32_t i = frontier.back();
      frontier.pop_back();
      part.push_back(i);
      for_each_edge_neighbour(i, w, h, [&](std::uint32_t n, int, int) {
        const std::uint8_t mark = marks[n];
        if (mark == kGrown) {
          marks[n] = kWeighed;
          frontier.push_back(n);
        } else if (mark != kWeighed) {
          ++edge;
          paper += mark != 0 && mark != kKept ? 1 : 0;
        }
      });
    }
    const bool shadow = static_cast<double>(paper) >= kLeastPaperEdge * static_cast<double>(edge);
    for (const std::uint32_t i : part) {
      marks[i] = shadow ? kWeighedShadow : std::uint8_t{0};
    }
  }
  for (const std::uint32_t i : grown) {
    if (marks[i] == kWeighedShadow) {
      marks[i] = kPaperShadow;
    }
  }
}

// Whether pixel `i` has an edge neighbour that is kept (0).
bool beside_kept(const ByteMap& marks, int w, int h, std::uint32_t i) {
  const int x = static_cast<int>(i % static_cast<std::uint32_t>(w));
  const int y = static_cast<int>(i / static_cast<std::uint32_t>(w));
  return (x > 0 && marks[i - 1] == 0) || (x + 1 < w && marks[i + 1] == 0) ||
         (y > 0 && marks[i - w] == 0) || (y + 1 < h && marks[i + w] == 0);
}

// The removed pixels (1, kShadow) where `shadow_at` holds become kPaperShadow; returns the
// removed pixels (of any mark) beside kept ones, after.
template <class ShadowAt>
std::vector<std::uint32_t> mark_removed_shadows(const Image& src, ByteMap& marks,
                                                ShadowAt&& shadow_at) {
  const int w = src.width();
  const int h = src.height();
  std::vector<std::vector<std::uint32_t>> parts(static_cast<std::size_t>(h));
  parallel_rows(h, byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* m = marks.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        if ((m[x] == 1 || m[x] == kShadow) && shadow_at(x, y)) {
          m[x] = kPaperShadow;
        }
      }
    }
  });
  parallel_rows(h, byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const std::uint8_t* m = marks.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        const std::uint8_t mark = m[x];
        const auto i = static_cast<std::uint32_t>(static_cast<std::size_t>(y) * w + x);
        if (mark != 0 && mark != kKept && mark < kRingMark && beside_kept(marks, w, h, i)) {
          parts[static_cast<std::size_t>(y)].push_back(i);
        }
      }
    }
  });
  std::vector<std::uint32_t> beside;
  for (auto& part : parts) {
    beside.insert(beside.end(), part.begin(), part.end());
    std::vector<std::uint32_t>().swap(part);
  }
  return beside;
}

// From the pixels listed in `ring`, the shadow takes the kept pixels where `shadow_at` holds up
// to kEdgeBand steps away, marking them kGrown and listing them in `grown`.
template <class ShadowAt>
void grow_band(ByteMap& marks, int w, int h, std::vector<std::uint32_t> ring,
               std::vector<std::uint32_t>& grown, ShadowAt&& shadow_at) {
  std::vector<std::uint32_t> next;
  for (int step = 0; step < kEdgeBand && !ring.empty(); ++step) {
    next.clear();
    for (const std::uint32_t i : ring) {
      for_each_edge_neighbour(i, w, h, [&](std::uint32_t n, int nx, int ny) {
        if (marks[n] == 0 && shadow_at(nx, ny)) {
          marks[n] = kGrown;
          next.push_back(n);
          grown.push_back(n);
        }
      });
    }
    ring.swap(next);
  }
}

// The removed pixels that shade the paper smoothly become its shadow, which then grows into the
// kept pixels that shade it smoothly and have no texture, then a band further beside the
// subject's edge; the parts of the growth behind the subject's outline go back.
void mark_and_grow(const Image& src, ByteMap& marks, const PaperField& field, double noise) {
  const int w = src.width();
  const int h = src.height();
  const int gradient = gradient_limit(noise, 1.0);
  const Texture texture(src, marks);
  auto shadow_at = [&](int x, int y) {
    int paper[3];
    field.at(x, y, paper);
    return shades_paper(src.pixel(x, y), paper, noise) && smooth_around(src, x, y, gradient);
  };
  std::vector<std::uint32_t> frontier = mark_removed_shadows(src, marks, shadow_at);
  // The band starts from the shadow's pixels beside kept ones, before the growth and after.
  std::vector<std::uint32_t> band;
  for (const std::uint32_t i : frontier) {
    if (marks[i] == kPaperShadow) {
      band.push_back(i);
    }
  }
  std::vector<std::uint32_t> grown;
  grow(marks, w, h, std::move(frontier), kGrown, [&](std::size_t n, int x, int y) {
    if (marks[n] != 0 || !shadow_at(x, y) || texture.textured(x, y)) {
      return false;
    }
    grown.push_back(static_cast<std::uint32_t>(n));
    return true;
  });
  for (const std::uint32_t i : grown) {
    if (beside_kept(marks, w, h, i)) {
      band.push_back(i);
    }
  }
  // The subject's edge makes the window beside it look textured: the shadow takes the kept pixels
  // that shade the paper smoothly up to kEdgeBand steps from it, whatever their window.
  grow_band(marks, w, h, std::move(band), grown, shadow_at);
  keep_parts_behind_outlines(marks, w, h, grown);
}

// The grain leaves single pixels and pairs of a shadow a step off their neighbours: a kept pixel
// that shades the paper with at least three of its edge neighbours removed, one of them in the
// shadow, joins it (found first, then marked, so that no pass sees the other's marks).
void join_grain_pixels(const Image& src, ByteMap& marks, const PaperField& field, double noise) {
  const int w = src.width();
  const int h = src.height();
  parallel_rows(h, byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* m = marks.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        if (m[x] != 0) {
          continue;
        }
        int removed = 0;
        bool beside_shadow = false;
        auto look = [&](std::uint8_t n) {
          removed += n == 1 || n == kBackgroundItself || n == kShadow || n == kPaperShadow ? 1 : 0;
          beside_shadow = beside_shadow || n == kPaperShadow;
        };
        look(x > 0 ? m[x - 1] : kBackgroundItself);
        look(x + 1 < w ? m[x + 1] : kBackgroundItself);
        look(y > 0 ? m[x - w] : kBackgroundItself);
        look(y + 1 < h ? m[x + w] : kBackgroundItself);
        if (removed < 3 || !beside_shadow) {
          continue;
        }
        int paper[3];
        field.at(x, y, paper);
        if (shades_paper(src.pixel(x, y), paper, 2.0 * noise)) {
          m[x] = kJoining;
        }
      }
    }
  });
  parallel_rows(h, byte_count(src), [&](int first, int end) {
    for (std::size_t i = static_cast<std::size_t>(first) * w; i < static_cast<std::size_t>(end) * w;
         ++i) {
      if (marks[i] == kJoining) {
        marks[i] = kPaperShadow;
      }
    }
  });
}

}  // namespace

void join_soft_shadows(ByteMap& marks, int w, int h, const std::vector<std::uint32_t>& listed) {
  std::vector<std::uint32_t> frontier;
  for (const std::uint32_t i : listed) {
    if (marks[i] != kShadow) {
      continue;
    }
    bool beside_paper_shadow = false;
    for_each_edge_neighbour(i, w, h, [&](std::uint32_t n, int, int) {
      beside_paper_shadow = beside_paper_shadow || marks[n] == kPaperShadow;
    });
    if (beside_paper_shadow) {
      frontier.push_back(i);
    }
  }
  for (const std::uint32_t i : frontier) {
    marks[i] = kPaperShadow;
  }
  grow(marks, w, h, std::move(frontier), kPaperShadow,
       [&](std::uint32_t n, int, int) { return marks[n] == kShadow; });
}

bool shades_paper(const std::uint8_t* px, const int paper[3], double noise) {
  const int paper_sum = paper[0] + paper[1] + paper[2];
  if (paper_sum <= 0) {
    return false;
  }
  const double ratio = 16.0 * (px[0] + px[1] + px[2]) / paper_sum;
  // Darker than the paper by more than its grain: the paper itself is no shadow of itself.
  const double darker = (paper_sum / 16.0 - (px[0] + px[1] + px[2])) / 3.0;
  if (ratio < kLeastShadowRatio || darker < kShadowDarker * noise) {
    return false;
  }
  const double tolerance = std::max(kHueTolerance, 1.5 * noise);
  for (int ch = 0; ch < 3; ++ch) {
    if (std::abs(px[ch] - ratio * paper[ch] / 16.0) > tolerance) {
      return false;
    }
  }
  return true;
}

void mark_paper_shadows(const Image& src, ByteMap& marks, const PaperField& field, double noise) {
  mark_and_grow(src, marks, field, noise);
  join_grain_pixels(src, marks, field, noise);
}

namespace {

// Whether a click that removes takes pixel (x, y) as shadow: the shadow rule with room for a
// darker, more tinted shadow than the removal finds alone (twice the noise and the hue
// tolerance), smooth within `gradient`. The click and the hover's outline both grow by it.
bool clicked_shadow_at(const Image& src, const PaperField& field, double noise, int gradient, int x,
                       int y) {
  int paper[3];
  field.at(x, y, paper);
  return shades_paper(src.pixel(x, y), paper, 2.0 * noise + kHueTolerance) &&
         smooth_at(src, x, y, gradient);
}

}  // namespace

void apply_shadow_choices(const Image& src, ByteMap& marks, const PaperField& field, double noise,
                          const std::vector<RemovalChoice>& choices) {
  const int w = src.width();
  const int h = src.height();
  const int gradient = gradient_limit(noise, 2.0);
  for (const RemovalChoice& choice : choices) {
    if (choice.x < 0 || choice.y < 0 || choice.x >= w || choice.y >= h) {
      continue;
    }
    const std::size_t i = static_cast<std::size_t>(choice.y) * w + choice.x;
    if (choice.verb == ChoiceVerb::keep && marks[i] == kPaperShadow) {
      marks[i] = kKept;
      grow(marks, w, h, {static_cast<std::uint32_t>(i)}, kKept,
           [&](std::size_t n, int, int) { return marks[n] == kPaperShadow; });
      continue;
    }
    auto shadow_at = [&](int x, int y) {
      return clicked_shadow_at(src, field, noise, gradient, x, y);
    };
    if (choice.verb == ChoiceVerb::remove && marks[i] == 0 && shadow_at(choice.x, choice.y)) {
      marks[i] = kPaperShadow;
      grow(marks, w, h, {static_cast<std::uint32_t>(i)}, kPaperShadow,
           [&](std::size_t n, int x, int y) { return marks[n] == 0 && shadow_at(x, y); });
    }
  }
}

std::vector<RegionRun> shadow_region_at(const Image& src, const ByteMap& marks,
                                        const ShadowLook& look, int x, int y) {
  const int w = src.width();
  const int h = src.height();
  if (x < 0 || y < 0 || x >= w || y >= h) {
    return {};
  }
  // The growth of apply_shadow_choices, on bits kept only where it reaches, so that `marks` stays
  // as it is and a look-up costs what its region does, not what the picture does.
  const std::size_t at = static_cast<std::size_t>(y) * w + x;
  const int gradient = gradient_limit(look.noise, 2.0);
  auto removable = [&](int px, int py) {
    return clicked_shadow_at(src, look.field, look.noise, gradient, px, py);
  };
  const std::uint8_t from = marks[at] == kPaperShadow ? kPaperShadow : 0;
  if (from == 0 && (marks[at] != 0 || !removable(x, y))) {
    return {};
  }
  SparseBits in(w, h);
  in.set(x, y);
  std::vector<std::uint32_t> frontier{static_cast<std::uint32_t>(at)};
  while (!frontier.empty()) {
    const std::uint32_t i = frontier.back();
    frontier.pop_back();
    for_each_edge_neighbour(i, w, h, [&](std::uint32_t n, int nx, int ny) {
      if (!in.test(nx, ny) && marks[n] == from && (from == kPaperShadow || removable(nx, ny))) {
        in.set(nx, ny);
        frontier.push_back(n);
      }
    });
  }
  return in.runs();
}

}  // namespace glimmora::imaging::detail
