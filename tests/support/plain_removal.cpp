#include "tests/support/plain_removal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/paper_field.h"
#include "glimmora/imaging/remove_background.h"
#include "glimmora/imaging/white_removal.h"

namespace glimmora::imaging::plain {

namespace {

using imaging::Background;
using imaging::Edges;
using imaging::Image;
using imaging::ImageBuffer;
using imaging::RemovalOptions;
using imaging::Rgb;
using Pixel = std::array<std::uint8_t, 4>;

constexpr Rgb kWhite{255, 255, 255};
// The border fill follows a near-white fade from one pixel to the next when their colours are at
// most this far apart.
constexpr double kFillStep = 2.0;
// A soft grey shadow grows from a removed pixel or one already in the shadow into an edge
// neighbour whose shadow alpha is more than kShadowMinStep and at most kShadowMaxStep above the
// first one's, and at most kShadowMaxAlpha; it only grows from pixels whose own shadow alpha is
// more than kShadowMinStep. A shade of the background keeps each channel within
// kShadowGreyDeviation levels (or the noise floor, if larger) of the background's scaled by the
// pixel's brightness.
constexpr double kShadowMinStep = 2.5 / 255.0;
constexpr double kShadowMaxStep = 0.1;
constexpr double kShadowMaxAlpha = 0.5;
constexpr double kShadowGreyDeviation = 3.0;
// A rim pixel that is near-white and at least this much lighter (in the mean of its channels) than
// the subject further in fades out into the background: it is un-mixed as the background is.
constexpr double kFadeStep = 0.3;
constexpr int kRimWidth = imaging::SMOOTH_RIM_WIDTH;

int squared_distance(const std::uint8_t* a, const std::uint8_t* b) {
  int sum = 0;
  for (int c = 0; c < 3; ++c) {
    sum += (a[c] - b[c]) * (a[c] - b[c]);
  }
  return sum;
}

// The smallest alpha in [0, 1] for which some colour in [0, 255] laid over `bg` gives `px`.
double least_alpha(const std::uint8_t* px, const Rgb& bg) {
  double alpha = 0.0;
  for (int c = 0; c < 3; ++c) {
    if (px[c] < bg[c]) {
      alpha = std::max(alpha, static_cast<double>(bg[c] - px[c]) / bg[c]);
    }
    if (px[c] > bg[c]) {
      alpha = std::max(alpha, static_cast<double>(px[c] - bg[c]) / (255 - bg[c]));
    }
  }
  return std::min(alpha, 1.0);
}

// Where `px` lies on the line from `bg` (0) to `subject` (1), within [0, 1]; 1 when the two ends
// are the same colour.
double alpha_towards(const std::uint8_t* px, const Rgb& bg, const std::array<double, 3>& subject) {
  double along = 0.0;
  double length_squared = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double d = subject[c] - bg[c];
    along += (px[c] - bg[c]) * d;
    length_squared += d * d;
  }
  return length_squared <= 0.0 ? 1.0 : std::clamp(along / length_squared, 0.0, 1.0);
}

// The colour that, laid over `bg` with `alpha`, gives `px` (rounded, within [0, 255]; `px`'s own
// colour for alpha 0), with `px`'s own alpha scaled by `alpha`.
Pixel unmixed(const std::uint8_t* px, const Rgb& bg, double alpha) {
  Pixel out{};
  for (int c = 0; c < 3; ++c) {
    if (alpha <= 0.0) {
      out[c] = px[c];
    } else {
      const double colour = (px[c] - bg[c] * (1.0 - alpha)) / alpha;
      out[c] = static_cast<std::uint8_t>(std::lround(std::clamp(colour, 0.0, 255.0)));
    }
  }
  out[3] = static_cast<std::uint8_t>(std::lround(alpha * px[3]));
  return out;
}

// `px` with each channel lighter than `bg` brought down to it: on a photograph's paper, what a
// pixel has above the paper is noise.
Pixel no_lighter(const std::uint8_t* px, const Rgb& bg) {
  return {static_cast<std::uint8_t>(std::min<int>(px[0], bg[0])),
          static_cast<std::uint8_t>(std::min<int>(px[1], bg[1])),
          static_cast<std::uint8_t>(std::min<int>(px[2], bg[2])), px[3]};
}

// How dark a shadow `px` is over `bg`: 0 within `floor` of `bg`, -1 when it is no shade of `bg`,
// else its least alpha.
double shadow_alpha(const std::uint8_t* px, const Rgb& bg, double floor) {
  if (squared_distance(px, bg.data()) <= floor * floor) {
    return 0.0;
  }
  const double deviation = std::max(kShadowGreyDeviation, floor);
  const double shade =
      static_cast<double>(px[0] + px[1] + px[2]) / std::max(1, bg[0] + bg[1] + bg[2]);
  for (int c = 0; c < 3; ++c) {
    if (std::abs(px[c] - shade * bg[c]) > deviation) {
      return -1.0;
    }
  }
  return least_alpha(px, bg);
}

// A value per pixel, row after row.
template <class T>
class Grid {
 public:
  Grid(int w, int h, T value) : w_(w), h_(h), cells_(static_cast<std::size_t>(w) * h, value) {}
  int width() const { return w_; }
  int height() const { return h_; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
  T& at(int x, int y) { return cells_[static_cast<std::size_t>(y) * w_ + x]; }
  const T& at(int x, int y) const { return cells_[static_cast<std::size_t>(y) * w_ + x]; }

 private:
  int w_;
  int h_;
  std::vector<T> cells_;
};

constexpr std::pair<int, int> kEdgeSteps[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

// Whether the border's fill enters `px` from its edge neighbour `from`: a transparent pixel or one
// within the fill threshold of the border's colour, or a near-white one at most kFillStep from
// `from`.
class FillRule {
 public:
  FillRule(const imaging::BackgroundEstimate& estimate, double tolerance)
      : colour_(estimate.colour), threshold_(estimate.fill_threshold()), tolerance_(tolerance) {}

  bool enters(const std::uint8_t* px, const std::uint8_t* from) const {
    return open(px) || (squared_distance(px, kWhite.data()) <= tolerance_ * tolerance_ &&
                        squared_distance(px, from) <= kFillStep * kFillStep);
  }
  bool open(const std::uint8_t* px) const {
    return px[3] == 0 || squared_distance(px, colour_.data()) <= threshold_ * threshold_;
  }

 private:
  Rgb colour_;
  double threshold_;
  double tolerance_;
};

// The pixels reached breadth-first from `seeds` through edge neighbours that
// enters(pixel, neighbour it is entered from) lets in; the seeds themselves count as reached.
template <class Enters>
Grid<char> spread(const Image& src, const std::vector<std::pair<int, int>>& seeds,
                  Enters&& enters) {
  Grid<char> reached(src.width(), src.height(), 0);
  std::deque<std::pair<int, int>> queue;
  for (const auto& [x, y] : seeds) {
    reached.at(x, y) = 1;
    queue.emplace_back(x, y);
  }
  while (!queue.empty()) {
    const auto [x, y] = queue.front();
    queue.pop_front();
    for (const auto& [dx, dy] : kEdgeSteps) {
      const int nx = x + dx;
      const int ny = y + dy;
      if (reached.inside(nx, ny) && !reached.at(nx, ny) &&
          enters(src.pixel(nx, ny), src.pixel(x, y))) {
        reached.at(nx, ny) = 1;
        queue.emplace_back(nx, ny);
      }
    }
  }
  return reached;
}

// What the border fill reaches: from the open pixels of the border.
Grid<char> reached_from_border(const Image& src, const FillRule& rule) {
  const int w = src.width();
  const int h = src.height();
  std::vector<std::pair<int, int>> seeds;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool on_border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      if (on_border && rule.open(src.pixel(x, y))) {
        seeds.emplace_back(x, y);
      }
    }
  }
  return spread(src, seeds, [&](const std::uint8_t* px, const std::uint8_t* from) {
    return rule.enters(px, from);
  });
}

// What the removal makes of a pixel. `chosen` is a near-white pixel that a choice keeps: it stays
// as it is, no shadow or rim grows into it, and for the rim it is part of the subject.
// `paper` is a removed pixel within the paper's noise and `paper_shadow` the paper's shadow: both
// become fully transparent.
enum class Kind : std::uint8_t { kept, removed, shadow, chosen, paper, paper_shadow };

// Whether the removal takes the pixel of this kind as background, before any soft shadow grows.
bool taken(Kind k) {
  return k == Kind::removed || k == Kind::paper || k == Kind::paper_shadow;
}

// Turns the kept pixels that continue a soft grey shadow beyond the removed pixels into shadow.
void grow_shadow(const Image& src, Grid<Kind>& kind, const Rgb& bg, double floor) {
  const int w = src.width();
  const int h = src.height();
  std::deque<std::pair<int, int>> queue;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (taken(kind.at(x, y))) {
        queue.emplace_back(x, y);
      }
    }
  }
  while (!queue.empty()) {
    const auto [x, y] = queue.front();
    queue.pop_front();
    const double from = shadow_alpha(src.pixel(x, y), bg, floor);
    if (from <= kShadowMinStep) {
      continue;
    }
    for (const auto& [dx, dy] : kEdgeSteps) {
      const int nx = x + dx;
      const int ny = y + dy;
      if (!kind.inside(nx, ny) || kind.at(nx, ny) != Kind::kept) {
        continue;
      }
      const double a = shadow_alpha(src.pixel(nx, ny), bg, floor);
      if (a > from + kShadowMinStep && a <= from + kShadowMaxStep && a <= kShadowMaxAlpha) {
        kind.at(nx, ny) = Kind::shadow;
        queue.emplace_back(nx, ny);
      }
    }
  }
}

// With shadows removed: the soft shadow reached from the paper's shadow through edge neighbours
// is the paper's shadow too.
void join_soft_shadows(Grid<Kind>& kind) {
  std::deque<std::pair<int, int>> queue;
  for (int y = 0; y < kind.height(); ++y) {
    for (int x = 0; x < kind.width(); ++x) {
      if (kind.at(x, y) == Kind::paper_shadow) {
        queue.emplace_back(x, y);
      }
    }
  }
  while (!queue.empty()) {
    const auto [x, y] = queue.front();
    queue.pop_front();
    for (const auto& [dx, dy] : kEdgeSteps) {
      if (kind.inside(x + dx, y + dy) && kind.at(x + dx, y + dy) == Kind::shadow) {
        kind.at(x + dx, y + dy) = Kind::paper_shadow;
        queue.emplace_back(x + dx, y + dy);
      }
    }
  }
}

// Each pixel's ring: 0 for a removed or shadow pixel, k for a kept pixel k steps (corners
// included) from the nearest of those, up to kRimWidth, the steps never passing through a pixel a
// choice keeps; kRimWidth + 1 further in and for the pixels choices keep.
Grid<int> rings(int w, int h, const Grid<Kind>& kind) {
  Grid<int> ring(w, h, kRimWidth + 1);
  std::deque<std::pair<int, int>> queue;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (taken(kind.at(x, y)) || kind.at(x, y) == Kind::shadow) {
        ring.at(x, y) = 0;
        queue.emplace_back(x, y);
      }
    }
  }
  while (!queue.empty()) {
    const auto [x, y] = queue.front();
    queue.pop_front();
    const int next = ring.at(x, y) + 1;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (next <= kRimWidth && ring.inside(x + dx, y + dy) &&
            kind.at(x + dx, y + dy) == Kind::kept && ring.at(x + dx, y + dy) > next) {
          ring.at(x + dx, y + dy) = next;
          queue.emplace_back(x + dx, y + dy);
        }
      }
    }
  }
  return ring;
}

// The paper's rules for photographs: a pixel strays from the paper's field by at most the noise
// limit; a shadow is the paper darkened (at least 0.3 of its light) with each channel within the
// hue tolerance of the paper's scaled alike, where it and its edge neighbours differ from each of
// their own edge neighbours by at most the step limit.
constexpr double kNoiseWiden = 1.5;
constexpr double kLeastShadowRatio = 0.3;
// A shadow darkens the paper by at least this share of the paper's noise (levels, on average
// over the channels).
constexpr double kShadowDarker = 0.25;
constexpr double kHueTolerance = 6.0;
constexpr double kShadowGradient = 24.0;

bool shades_paper(const std::uint8_t* px, const int paper[3], double noise) {
  const int sum = paper[0] + paper[1] + paper[2];
  if (sum <= 0) {
    return false;
  }
  const double ratio = 16.0 * (px[0] + px[1] + px[2]) / sum;
  // Darker than the paper by more than its grain: the paper itself is no shadow of itself.
  const double darker = (sum / 16.0 - (px[0] + px[1] + px[2])) / 3.0;
  if (ratio < kLeastShadowRatio || darker < kShadowDarker * noise) {
    return false;
  }
  for (int c = 0; c < 3; ++c) {
    if (std::abs(px[c] - ratio * paper[c] / 16.0) > std::max(kHueTolerance, 1.5 * noise)) {
      return false;
    }
  }
  return true;
}

// Whether pixel (x, y) (and with `around` each of its edge neighbours) differs from none of its
// edge neighbours by more than `step`.
bool smooth(const Image& src, int x, int y, double step, bool around) {
  const int limit = static_cast<int>(step * step);
  for (const auto& [dx, dy] : kEdgeSteps) {
    const int nx = x + dx;
    const int ny = y + dy;
    if (nx < 0 || ny < 0 || nx >= src.width() || ny >= src.height()) {
      continue;
    }
    if (squared_distance(src.pixel(x, y), src.pixel(nx, ny)) > limit) {
      return false;
    }
    if (around && !smooth(src, nx, ny, step, false)) {
      return false;
    }
  }
  return true;
}

void paper_shadows(const Image& src, Grid<Kind>& kind, Grid<char>& left,
                   const imaging::detail::PaperField& field, double noise,
                   const std::vector<imaging::RemovalChoice>& choices);

// The paper's steps: `left` says which removed pixels are not the background itself by the
// border's colour. With `clear_noise`, removed pixels within the paper's noise of its field become
// paper, and then so do specks: a pixel still left, with only removed pixels around it (corners
// included) of which at most two are left too. With `shadows`, the paper's shadow grows from the
// removed pixels, pairs and single pixels it passed over join it, and the choices on it apply.
// Returns the colour to un-mix from, and whether the paper is noisy (a photograph's).
std::pair<Rgb, bool> paper_steps(const Image& src, Grid<Kind>& kind, Grid<char>& left,
                                 const Rgb& bg, double floor, bool clear_noise, bool shadows,
                                 const std::vector<imaging::RemovalChoice>& choices) {
  const int w = src.width();
  const int h = src.height();
  imaging::detail::ByteMap marks(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Kind k = kind.at(x, y);
      marks[static_cast<std::size_t>(y) * w + x] = k == Kind::removed  ? (left.at(x, y) ? 1 : 3)
                                                   : k == Kind::chosen ? 4
                                                                       : 0;
    }
  }
  const auto field = imaging::detail::PaperField::fit(src, marks, bg, floor);
  const double noise = std::max({kNoiseWiden * field.noise(), floor, 1.0});
  auto paper_at = [&](int x, int y, int out[3]) { field.at(x, y, out); };
  if (clear_noise) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int paper[3];
        paper_at(x, y, paper);
        const std::uint8_t* px = src.pixel(x, y);
        double d = 0.0;
        for (int c = 0; c < 3; ++c) {
          d += (16.0 * px[c] - paper[c]) * (16.0 * px[c] - paper[c]);
        }
        if (kind.at(x, y) == Kind::removed && left.at(x, y) &&
            d <= std::floor(256.0 * noise * noise)) {
          kind.at(x, y) = Kind::paper;
          left.at(x, y) = 0;
        }
      }
    }
    Grid<char> speck(w, h, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (kind.at(x, y) != Kind::removed || !left.at(x, y)) {
          continue;
        }
        bool alone = true;
        int company = -1;  // the pixel itself is counted below
        for (int ny = y - 1; ny <= y + 1; ++ny) {
          for (int nx = x - 1; nx <= x + 1; ++nx) {
            if (!kind.inside(nx, ny)) {
              continue;
            }
            if (kind.at(nx, ny) == Kind::removed && left.at(nx, ny)) {
              ++company;
            } else if (!taken(kind.at(nx, ny))) {
              alone = false;
            }
          }
        }
        speck.at(x, y) = alone && company <= 2;
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (speck.at(x, y)) {
          kind.at(x, y) = Kind::paper;
          left.at(x, y) = 0;
        }
      }
    }
  }
  if (shadows) {
    paper_shadows(src, kind, left, field, noise, choices);
  }
  // On noisy paper: islands of pixels still left, corners joining, that touch nothing kept and
  // have at most 64 pixels or a 4096th of the picture, are paper.
  const bool noisy = field.noise() >= 2.0;
  if (clear_noise && noisy) {
    const std::size_t most = std::max<std::size_t>(64, static_cast<std::size_t>(w) * h / 4096);
    auto still_left = [&](int x, int y) { return kind.at(x, y) == Kind::removed && left.at(x, y); };
    Grid<char> seen(w, h, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (!still_left(x, y) || seen.at(x, y)) {
          continue;
        }
        std::vector<std::pair<int, int>> island{{x, y}};
        seen.at(x, y) = 1;
        bool touches_kept = false;
        for (std::size_t i = 0; i < island.size(); ++i) {
          const auto [ix, iy] = island[i];
          for (int ny = iy - 1; ny <= iy + 1; ++ny) {
            for (int nx = ix - 1; nx <= ix + 1; ++nx) {
              if (!kind.inside(nx, ny)) {
                continue;
              }
              if (still_left(nx, ny) && !seen.at(nx, ny)) {
                seen.at(nx, ny) = 1;
                island.emplace_back(nx, ny);
              }
              touches_kept =
                  touches_kept || kind.at(nx, ny) == Kind::kept || kind.at(nx, ny) == Kind::chosen;
            }
          }
        }
        if (!touches_kept && island.size() <= most) {
          for (const auto& [ix, iy] : island) {
            kind.at(ix, iy) = Kind::paper;
            left.at(ix, iy) = 0;
          }
        }
      }
    }
  }
  // With shadows removed too: the regions (edge neighbours joining) of kept pixels within the
  // paper's noise of its field, with no channel below 191, of at least 64 pixels or a 4096th of
  // the picture, are the paper seen through a gap in the subject. Beside them, kept pixels within
  // three times the noise join them to be un-mixed.
  if (clear_noise && noisy && shadows) {
    const std::size_t least = std::max<std::size_t>(64, static_cast<std::size_t>(w) * h / 4096);
    auto within = [&](int x, int y, double times) {
      const std::uint8_t* px = src.pixel(x, y);
      if (kind.at(x, y) != Kind::kept || std::min({px[0], px[1], px[2]}) < 191) {
        return false;
      }
      int paper[3];
      paper_at(x, y, paper);
      double d = 0.0;
      for (int c = 0; c < 3; ++c) {
        d += (16.0 * px[c] - paper[c]) * (16.0 * px[c] - paper[c]);
      }
      return d <= std::floor(256.0 * times * times * noise * noise);
    };
    Grid<char> enclosed(w, h, 0);
    Grid<char> seen(w, h, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (seen.at(x, y) || !within(x, y, 1.0)) {
          continue;
        }
        std::vector<std::pair<int, int>> region{{x, y}};
        seen.at(x, y) = 1;
        for (std::size_t i = 0; i < region.size(); ++i) {
          for (const auto& [dx, dy] : kEdgeSteps) {
            const int nx = region[i].first + dx;
            const int ny = region[i].second + dy;
            if (kind.inside(nx, ny) && !seen.at(nx, ny) && within(nx, ny, 1.0)) {
              seen.at(nx, ny) = 1;
              region.emplace_back(nx, ny);
            }
          }
        }
        if (region.size() >= least) {
          for (const auto& [rx, ry] : region) {
            enclosed.at(rx, ry) = 1;
          }
        }
      }
    }
    Grid<char> joined(w, h, 0);
    std::deque<std::pair<int, int>> queue;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (enclosed.at(x, y)) {
          queue.emplace_back(x, y);
        }
      }
    }
    while (!queue.empty()) {
      const auto [x, y] = queue.front();
      queue.pop_front();
      for (const auto& [dx, dy] : kEdgeSteps) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (kind.inside(nx, ny) && !enclosed.at(nx, ny) && !joined.at(nx, ny) &&
            within(nx, ny, 3.0)) {
          joined.at(nx, ny) = 1;
          queue.emplace_back(nx, ny);
        }
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (enclosed.at(x, y)) {
          kind.at(x, y) = Kind::paper;
        } else if (joined.at(x, y)) {
          kind.at(x, y) = Kind::removed;
          left.at(x, y) = 1;
        }
      }
    }
  }
  return {field.flat() ? bg : field.around_subject(), noisy};
}

// How sharply the colour bends at (x, y) between its neighbours (dx, dy) away on either side,
// summed over the channels; none at the picture's edge.
std::optional<int> bend_at(const Image& src, int x, int y, int dx, int dy) {
  if (x - dx < 0 || y - dy < 0 || x + dx >= src.width() || y + dy >= src.height()) {
    return std::nullopt;
  }
  int bend = 0;
  for (int c = 0; c < 3; ++c) {
    bend += std::abs(src.pixel(x - dx, y - dy)[c] - 2 * src.pixel(x, y)[c] +
                     src.pixel(x + dx, y + dy)[c]);
  }
  return bend;
}

// Texture: a bend is big beyond the paper's, the bend that 90 % of the bends at removed pixels
// and paper (between such neighbours) at every other pixel of every fourth row of the outer frame
// (a 16th of the shorter side, at least 8 pixels) stay within, and at least 8. A pixel is textured
// when at least 30 % of the bends, across and down, in the 5 x 5 window around it are big.
Grid<char> textured_pixels(const Image& src, const Grid<Kind>& kind) {
  const int w = src.width();
  const int h = src.height();
  const int frame = std::max(8, std::min(w, h) / 16);
  auto removed = [&](int x, int y) {
    return kind.at(x, y) == Kind::removed || kind.at(x, y) == Kind::paper;
  };
  std::vector<int> paper_bends;
  for (int y = 1; y + 1 < h; y += 4) {
    for (int x = 1; x + 1 < w; x += 2) {
      const bool in_frame = y < frame || y >= h - frame || x < frame || x >= w - frame;
      if (!in_frame || !removed(x, y)) {
        continue;
      }
      if (removed(x - 1, y) && removed(x + 1, y)) {
        paper_bends.push_back(*bend_at(src, x, y, 1, 0));
      }
      if (removed(x, y - 1) && removed(x, y + 1)) {
        paper_bends.push_back(*bend_at(src, x, y, 0, 1));
      }
    }
  }
  std::sort(paper_bends.begin(), paper_bends.end());
  const auto within = static_cast<std::size_t>(0.9 * static_cast<double>(paper_bends.size()));
  const int paper_bend = within == 0 ? 0 : paper_bends[within - 1];
  const int big_bend = std::max(8, paper_bend);
  Grid<char> textured(w, h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int big = 0;
      int bends = 0;
      for (int ny = std::max(0, y - 2); ny <= std::min(h - 1, y + 2); ++ny) {
        for (int nx = std::max(0, x - 2); nx <= std::min(w - 1, x + 2); ++nx) {
          bends += 2;
          for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}}) {
            const std::optional<int> bend = bend_at(src, nx, ny, dx, dy);
            big += bend && *bend > big_bend ? 1 : 0;
          }
        }
      }
      textured.at(x, y) = big >= 0.3 * bends;
    }
  }
  return textured;
}

// The paper's shadow grows from the removed pixels, pairs and single pixels it passed over join
// it, and the choices on it apply.
void paper_shadows(const Image& src, Grid<Kind>& kind, Grid<char>& left,
                   const imaging::detail::PaperField& field, double noise,
                   const std::vector<imaging::RemovalChoice>& choices) {
  const int w = src.width();
  const int h = src.height();
  auto paper_at = [&](int x, int y, int out[3]) { field.at(x, y, out); };
  {
    const double step = std::max(kShadowGradient, 2.5 * noise);
    const Grid<char> textured = textured_pixels(src, kind);
    auto shadow_at = [&](int x, int y) {
      int paper[3];
      paper_at(x, y, paper);
      return shades_paper(src.pixel(x, y), paper, noise) && smooth(src, x, y, step, true);
    };
    std::vector<std::pair<int, int>> seeds;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (kind.at(x, y) == Kind::removed && left.at(x, y) && shadow_at(x, y)) {
          kind.at(x, y) = Kind::paper_shadow;
        }
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (taken(kind.at(x, y))) {
          seeds.emplace_back(x, y);
        }
      }
    }
    std::deque<std::pair<int, int>> queue(seeds.begin(), seeds.end());
    Grid<char> grown(w, h, 0);
    while (!queue.empty()) {
      const auto [x, y] = queue.front();
      queue.pop_front();
      for (const auto& [dx, dy] : kEdgeSteps) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (kind.inside(nx, ny) && kind.at(nx, ny) == Kind::kept && shadow_at(nx, ny) &&
            !textured.at(nx, ny)) {
          kind.at(nx, ny) = Kind::paper_shadow;
          grown.at(nx, ny) = 1;
          queue.emplace_back(nx, ny);
        }
      }
    }
    // Beside the subject's edge, whose texture stops the growth, the shadow reaches four steps
    // further through kept pixels that shade the paper smoothly, textured or not.
    Grid<int> steps(w, h, -1);
    std::deque<std::pair<int, int>> band;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (kind.at(x, y) == Kind::paper_shadow) {
          steps.at(x, y) = 0;
          band.emplace_back(x, y);
        }
      }
    }
    while (!band.empty()) {
      const auto [x, y] = band.front();
      band.pop_front();
      if (steps.at(x, y) == 4) {
        continue;
      }
      for (const auto& [dx, dy] : kEdgeSteps) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (kind.inside(nx, ny) && kind.at(nx, ny) == Kind::kept && shadow_at(nx, ny)) {
          kind.at(nx, ny) = Kind::paper_shadow;
          grown.at(nx, ny) = 1;
          steps.at(nx, ny) = steps.at(x, y) + 1;
          band.emplace_back(nx, ny);
        }
      }
    }
    // Then each connected part of the growth of which less than a fifth of the edge neighbours
    // outside it are removed lies behind the subject's outline: it stays kept.
    Grid<char> weighed(w, h, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (!grown.at(x, y) || weighed.at(x, y)) {
          continue;
        }
        std::vector<std::pair<int, int>> part{{x, y}};
        weighed.at(x, y) = 1;
        int edge = 0;
        int paper = 0;
        for (std::size_t i = 0; i < part.size(); ++i) {
          for (const auto& [dx, dy] : kEdgeSteps) {
            const int nx = part[i].first + dx;
            const int ny = part[i].second + dy;
            if (!kind.inside(nx, ny)) {
              continue;
            }
            if (grown.at(nx, ny)) {
              if (!weighed.at(nx, ny)) {
                weighed.at(nx, ny) = 1;
                part.emplace_back(nx, ny);
              }
              continue;
            }
            ++edge;
            paper += kind.at(nx, ny) != Kind::kept && kind.at(nx, ny) != Kind::chosen ? 1 : 0;
          }
        }
        if (paper < 0.2 * edge) {
          for (const auto& [px, py] : part) {
            kind.at(px, py) = Kind::kept;
          }
        }
      }
    }
    Grid<char> joins(w, h, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (kind.at(x, y) != Kind::kept) {
          continue;
        }
        int removed = 0;
        bool beside_shadow = false;
        for (const auto& [dx, dy] : kEdgeSteps) {
          const Kind k = kind.inside(x + dx, y + dy) ? kind.at(x + dx, y + dy) : Kind::paper;
          removed += taken(k) ? 1 : 0;
          beside_shadow = beside_shadow || k == Kind::paper_shadow;
        }
        int paper[3];
        paper_at(x, y, paper);
        joins.at(x, y) =
            removed >= 3 && beside_shadow && shades_paper(src.pixel(x, y), paper, 2.0 * noise);
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (joins.at(x, y)) {
          kind.at(x, y) = Kind::paper_shadow;
        }
      }
    }
    // A choice that keeps, on the shadow, keeps the shadow connected to it; one that removes, on a
    // kept pixel that shades the paper by wider rules, removes the region of such pixels.
    for (const imaging::RemovalChoice& choice : choices) {
      if (!kind.inside(choice.x, choice.y)) {
        continue;
      }
      const Kind at = kind.at(choice.x, choice.y);
      const bool keep = choice.verb == imaging::ChoiceVerb::keep;
      auto wide_shadow_at = [&](int x, int y) {
        int paper[3];
        paper_at(x, y, paper);
        return shades_paper(src.pixel(x, y), paper, 2.0 * noise + kHueTolerance) &&
               smooth(src, x, y, 2.0 * step, false);
      };
      Kind from;
      Kind to;
      if (keep && at == Kind::paper_shadow) {
        from = Kind::paper_shadow;
        to = Kind::chosen;
      } else if (!keep && at == Kind::kept && wide_shadow_at(choice.x, choice.y)) {
        from = Kind::kept;
        to = Kind::paper_shadow;
      } else {
        continue;
      }
      std::deque<std::pair<int, int>> region{{choice.x, choice.y}};
      kind.at(choice.x, choice.y) = to;
      while (!region.empty()) {
        const auto [x, y] = region.front();
        region.pop_front();
        for (const auto& [dx, dy] : kEdgeSteps) {
          const int nx = x + dx;
          const int ny = y + dy;
          if (kind.inside(nx, ny) && kind.at(nx, ny) == from && (keep || wide_shadow_at(nx, ny))) {
            kind.at(nx, ny) = to;
            region.emplace_back(nx, ny);
          }
        }
      }
    }
  }
}

Pixel pixel_of(const Image& src, int x, int y) {
  const std::uint8_t* p = src.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

Image remove_background(const Image& src, std::optional<double> tolerance, RemovalOptions options) {
  if (src.empty()) {
    return src;
  }
  const int w = src.width();
  const int h = src.height();
  const double t = tolerance.value_or(imaging::WHITE_TOLERANCE);
  auto near_white = [t](const std::uint8_t* px) {
    return squared_distance(px, kWhite.data()) <= t * t;
  };

  bool any_near_white = false;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      any_near_white = any_near_white || near_white(src.pixel(x, y));
    }
  }
  if (!any_near_white) {
    return src;
  }

  const imaging::BackgroundEstimate estimate = imaging::estimate_background(src);
  const bool border_is_white = near_white(estimate.colour.data());
  Rgb bg = border_is_white ? estimate.colour : kWhite;
  const double floor = border_is_white ? estimate.noise_floor() : 0.0;
  const double same_as_bg = border_is_white ? estimate.fill_threshold() : 0.0;

  const FillRule fill(estimate, t);
  Grid<Kind> kind(w, h, Kind::kept);
  Grid<char> reached = options.background == Background::border ? reached_from_border(src, fill)
                                                                : Grid<char>(w, h, 1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (near_white(src.pixel(x, y)) && reached.at(x, y)) {
        kind.at(x, y) = Kind::removed;
      }
    }
  }
  // Each choice, in order, removes or keeps the near-white pixels of its region: those reached
  // from its point (itself near-white) through near-white pixels, or, with Background::border,
  // through what the border's fill enters.
  for (const imaging::RemovalChoice& choice : options.choices) {
    if (!kind.inside(choice.x, choice.y) || !near_white(src.pixel(choice.x, choice.y))) {
      continue;
    }
    const Grid<char> region =
        spread(src, {{choice.x, choice.y}}, [&](const std::uint8_t* px, const std::uint8_t* from) {
          return options.background == Background::all ? near_white(px) : fill.enters(px, from);
        });
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (region.at(x, y) && near_white(src.pixel(x, y))) {
          kind.at(x, y) = choice.verb == imaging::ChoiceVerb::remove ? Kind::removed : Kind::chosen;
        }
      }
    }
  }

  // The removed pixels that are not the background itself (with smooth edges: farther from the
  // border's colour than its noise floor).
  const bool smooth_edges = options.edges == Edges::smooth;
  Grid<char> left(w, h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      left.at(x, y) =
          kind.at(x, y) == Kind::removed &&
          !(smooth_edges && squared_distance(src.pixel(x, y), bg.data()) <= floor * floor);
    }
  }
  const bool shadows = options.shadows == imaging::Shadows::remove;
  const Rgb border_bg = bg;
  // On a photograph's paper, a removed pixel lighter than the paper is its noise: only its
  // darker channels give it alpha.
  bool lighter_is_noise = false;
  if (border_is_white && (smooth_edges || shadows)) {
    bool noisy = false;
    std::tie(bg, noisy) =
        paper_steps(src, kind, left, border_bg, floor, smooth_edges, shadows, options.choices);
    lighter_is_noise = smooth_edges && noisy;
  }

  Grid<Pixel> out(w, h, Pixel{});
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      out.at(x, y) = pixel_of(src, x, y);
    }
  }

  if (options.edges == Edges::hard) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (taken(kind.at(x, y))) {
          out.at(x, y)[3] = 0;
        }
      }
    }
  } else {
    grow_shadow(src, kind, bg, floor);
    if (shadows) {
      join_soft_shadows(kind);
    }
    Grid<int> ring = rings(w, h, kind);
    // From the innermost ring out: each rim pixel's subject is the mean colour of its neighbours
    // further in, as already recovered, so the subject's colour is carried out to the rim.
    for (int k = kRimWidth; k >= 1; --k) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          if (ring.at(x, y) != k) {
            continue;
          }
          std::array<int, 3> sum{0, 0, 0};
          int count = 0;
          for (int ny = y - 1; ny <= y + 1; ++ny) {
            for (int nx = x - 1; nx <= x + 1; ++nx) {
              if (ring.inside(nx, ny) && ring.at(nx, ny) > k) {
                for (int c = 0; c < 3; ++c) {
                  sum[c] += out.at(nx, ny)[c];
                }
                ++count;
              }
            }
          }
          const std::uint8_t* px = src.pixel(x, y);
          double alpha = 1.0;
          if (count > 0) {
            std::array<double, 3> subject{};
            double distance_squared = 0.0;
            for (int c = 0; c < 3; ++c) {
              subject[c] = static_cast<double>(sum[c]) / count;
              distance_squared += (subject[c] - bg[c]) * (subject[c] - bg[c]);
            }
            const double lighter =
                (px[0] + px[1] + px[2] - subject[0] - subject[1] - subject[2]) / 3.0;
            const bool darker_subject =
                subject[0] + subject[1] + subject[2] < bg[0] + bg[1] + bg[2];
            if (lighter >= kFadeStep && near_white(px)) {
              alpha = least_alpha(px, bg);
            } else if (std::sqrt(distance_squared) > same_as_bg) {
              const Pixel own =
                  lighter_is_noise && darker_subject ? no_lighter(px, bg) : pixel_of(src, x, y);
              alpha = std::max(alpha_towards(px, bg, subject), least_alpha(own.data(), bg));
            }
            // Else the subject is as light as the background: no line to measure along.
          } else if (lighter_is_noise) {
            // A speck with nothing further in, on a photograph's paper.
            alpha = least_alpha(no_lighter(px, bg).data(), bg);
          }
          out.at(x, y) = unmixed(px, bg, alpha);
        }
      }
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* px = src.pixel(x, y);
        const Kind k = kind.at(x, y);
        if (k == Kind::paper || k == Kind::paper_shadow || (k == Kind::removed && !left.at(x, y))) {
          out.at(x, y)[3] = 0;
        } else if (k == Kind::removed || k == Kind::shadow) {
          const Pixel own = lighter_is_noise ? no_lighter(px, bg) : pixel_of(src, x, y);
          out.at(x, y) = unmixed(own.data(), bg, least_alpha(own.data(), bg));
        }
      }
    }
  }

  ImageBuffer result(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::copy(out.at(x, y).begin(), out.at(x, y).end(),
                result.row(y) + static_cast<std::size_t>(x) * 4);
    }
  }
  return std::move(result).finish();
}

}  // namespace glimmora::imaging::plain
