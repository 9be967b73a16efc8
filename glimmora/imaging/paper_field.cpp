#include "glimmora/imaging/paper_field.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/removal_marks.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging::detail {

namespace {

static_assert(kPaperShadow != kKept && kPaperShadow < kRingMark && kPaperShadow != kShadow &&
              kPaperShadow != kBackgroundItself);

// The removed pixels further than this from the field (levels) are no paper: the subject's rim,
// a shadow; they do not count for the noise.
constexpr int kNoiseReach = 24;
// The paper is what lies within this many times its noise of the field.
constexpr double kNoiseWiden = 1.5;
// Paper whose field's noise reaches this many levels is a photograph's.
constexpr double kNoisyPaper = 2.0;
// A pixel of the removed background beyond the paper's noise, with at most this many such
// neighbours and only the paper itself around them, is a speck of the noise.
constexpr int kSpeckCompany = 2;
// Marks a speck found, until all are found.
constexpr std::uint8_t kSpeck = 6;
static_assert(kSpeck != kPaperShadow && kSpeck != kKept && kSpeck < kRingMark);
// Mark an island's pixels while it is measured, and after when it stays (see clear_paper_islands).
constexpr std::uint8_t kIsland = 7;
constexpr std::uint8_t kIslandStays = 8;
static_assert(kIsland > kSpeck && kIsland > kPaperShadow && kIslandStays < kRingMark);
// An island of the paper's noise has at most this many pixels, or kIslandShare of the picture
// where that is more: a JPEG's blocks and a sensor's grain make clusters of a few dozen.
constexpr std::size_t kLeastIsland = 64;
constexpr std::size_t kIslandShare = 4096;
// A shadow keeps at least this share of the paper's light: darker is the subject (a black cat's
// fur), not the paper in shade.
constexpr double kLeastShadowRatio = 0.3;
// A shadow darkens the paper by at least this share of the paper's noise (levels, on average
// over the channels).
constexpr double kShadowDarker = 0.25;
// How far a shadow's channel may stray from the paper's scaled by the shadow's darkness (levels),
// at least; the paper's noise widens it.
constexpr double kHueTolerance = 6.0;
// The largest colour step (levels) between a shadow's pixel and any of its edge neighbours, at
// least; the paper's noise widens it. A shadow fades smoothly; the subject's edge is a step.
constexpr double kShadowGradient = 24.0;

int squared(int v) {
  return v * v;
}

// The paper's surface is fitted to the removed pixels on a lattice of at most this many along each
// side, with at least kLeastSamples of them: less paper than that is too little to tell its light
// from what lies on it, and the field is the border's colour.
constexpr int kSamplesPerSide = 256;
constexpr std::size_t kLeastSamples = 1024;
// Fits, each without the samples darker than the last fit by more than kRejectSpread times the
// spread of the samples it was made from (their median distance as a standard deviation).
constexpr int kFitRounds = 3;
constexpr double kRejectSpread = 2.5;
// The first fit leaves out the samples darker than the border's colour by more than this many
// levels, or its noise floor where that is more.
constexpr double kFirstDarker = 3.0;

// Solves a x = b by Gaussian elimination with partial pivoting; false when a is singular.
bool solve6(std::array<std::array<double, 6>, 6> a, std::array<double, 6> b,
            std::array<double, 6>& x) {
  for (int col = 0; col < 6; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 6; ++r) {
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) {
        pivot = r;
      }
    }
    if (std::abs(a[pivot][col]) < 1e-9) {
      return false;
    }
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (int r = col + 1; r < 6; ++r) {
      const double f = a[r][col] / a[col][col];
      for (int c = col; c < 6; ++c) {
        a[r][c] -= f * a[col][c];
      }
      b[r] -= f * b[col];
    }
  }
  for (int r = 5; r >= 0; --r) {
    double v = b[r];
    for (int c = r + 1; c < 6; ++c) {
      v -= a[r][c] * x[c];
    }
    x[r] = v / a[r][r];
  }
  return true;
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

// Grows `to` from every pixel listed in `frontier` over the edge neighbours that `enters` takes,
// marking each entered pixel `to` before it is listed.
template <class Enters>
void grow(ByteMap& marks, int w, int h, std::vector<std::uint32_t> frontier, std::uint8_t to,
          Enters&& enters) {
  while (!frontier.empty()) {
    const std::uint32_t i = frontier.back();
    frontier.pop_back();
    const int x = static_cast<int>(i % static_cast<std::uint32_t>(w));
    const int y = static_cast<int>(i / static_cast<std::uint32_t>(w));
    auto visit = [&](int nx, int ny) {
      const std::size_t n = static_cast<std::size_t>(ny) * w + nx;
      if (enters(n, nx, ny)) {
        marks[n] = to;
        frontier.push_back(static_cast<std::uint32_t>(n));
      }
    };
    if (x > 0) {
      visit(x - 1, y);
    }
    if (x + 1 < w) {
      visit(x + 1, y);
    }
    if (y > 0) {
      visit(x, y - 1);
    }
    if (y + 1 < h) {
      visit(x, y + 1);
    }
  }
}

}  // namespace

PaperField PaperField::fit(const Image& src, const ByteMap& marks, const Rgb& fallback,
                           double floor) {
  PaperField field;
  const int w = src.width();
  const int h = src.height();
  field.scale_ = 2.0 / std::max({w, h, 2});
  for (int ch = 0; ch < 3; ++ch) {
    field.terms_[static_cast<std::size_t>(ch)] = {static_cast<double>(fallback[ch]), 0, 0, 0, 0, 0};
  }
  field.around_subject_ = fallback;
  // The samples: the removed pixels on a lattice of at most kSamplesPerSide along each side.
  const int step = std::max(1, std::max(w, h) / kSamplesPerSide);
  struct Sample {
    int x;
    int y;
    std::array<std::uint8_t, 3> colour;
  };
  std::vector<Sample> samples;
  std::int64_t kept_x = 0;
  std::int64_t kept_y = 0;
  std::int64_t kept = 0;
  for (int y = step / 2; y < h; y += step) {
    const std::uint8_t* m = marks.data() + static_cast<std::size_t>(y) * w;
    for (int x = step / 2; x < w; x += step) {
      if (reached_background(m[x])) {
        const std::uint8_t* px = src.pixel(x, y);
        samples.push_back({x, y, {px[0], px[1], px[2]}});
      } else if (m[x] == 0 || m[x] == kKept) {
        kept_x += x;
        kept_y += y;
        ++kept;
      }
    }
  }
  if (samples.size() < kLeastSamples) {
    return field;
  }
  // Least squares on the samples still taken, then again without those darker than the surface
  // by more than kRejectSpread times the spread of the rest (a shadow, the subject's rim).
  // The first fit takes the samples no darker than the border's colour beyond its noise (paper
  // lit more brightly than the border is paper; a shadow is darker).
  std::vector<std::uint8_t> taken(samples.size(), 1);
  const double border_light = (fallback[0] + fallback[1] + fallback[2]) / 3.0;
  std::size_t first_taken = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto& c = samples[i].colour;
    taken[i] = (c[0] + c[1] + c[2]) / 3.0 >= border_light - std::max(kFirstDarker, floor) ? 1 : 0;
    first_taken += taken[i];
  }
  if (first_taken < kLeastSamples) {
    return field;
  }
  for (int round = 0; round < kFitRounds; ++round) {
    std::array<std::array<double, 6>, 6> normal{};
    std::array<std::array<double, 6>, 3> right{};
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (taken[i] == 0) {
        continue;
      }
      const std::array<double, 6> t = field.basis(samples[i].x, samples[i].y);
      for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 6; ++b) {
          normal[a][b] += t[a] * t[b];
        }
        for (int ch = 0; ch < 3; ++ch) {
          right[ch][a] += t[a] * samples[i].colour[ch];
        }
      }
    }
    for (int ch = 0; ch < 3; ++ch) {
      std::array<double, 6> solved{};
      if (!solve6(normal, right[ch], solved)) {
        return field;
      }
      field.terms_[static_cast<std::size_t>(ch)] = solved;
    }
    // The spread: the median distance of the samples taken, as a standard deviation.
    std::vector<double> darker(samples.size());
    std::vector<double> distances;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      double surface[3];
      field.colour(samples[i].x, samples[i].y, surface);
      double d = 0.0;
      for (int ch = 0; ch < 3; ++ch) {
        d += surface[ch] - samples[i].colour[ch];
      }
      darker[i] = d / 3.0;
      if (taken[i] != 0) {
        distances.push_back(std::abs(darker[i]));
      }
    }
    const auto middle = distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2);
    std::nth_element(distances.begin(), middle, distances.end());
    const double spread = 1.4826 * *middle;
    std::vector<std::uint8_t> next(samples.size());
    std::size_t still = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      next[i] = darker[i] <= kRejectSpread * spread + 1.0 ? 1 : 0;
      still += next[i];
    }
    if (still < kLeastSamples) {
      break;
    }
    taken = std::move(next);
  }
  field.flat_ = true;
  for (const auto& t : field.terms_) {
    for (int a = 1; a < 6; ++a) {
      // Less than a tenth of a level across the picture is no slope.
      if (std::abs(t[static_cast<std::size_t>(a)]) > 0.05) {
        field.flat_ = false;
      }
    }
  }
  if (kept > 0) {
    double surface[3];
    field.colour(static_cast<int>(kept_x / kept), static_cast<int>(kept_y / kept), surface);
    for (int ch = 0; ch < 3; ++ch) {
      field.around_subject_[ch] =
          static_cast<std::uint8_t>(std::clamp(std::lround(surface[ch]), 0L, 255L));
    }
  }

  // The noise: how far the samples stray from the field.
  std::vector<std::int64_t> strays(kNoiseReach + 1, 0);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (taken[i] == 0) {
      continue;  // a shadow or the subject's rim, not the paper
    }
    const Sample& sample = samples[i];
    double surface[3];
    field.colour(sample.x, sample.y, surface);
    double d = 0.0;
    for (int ch = 0; ch < 3; ++ch) {
      d += (surface[ch] - sample.colour[ch]) * (surface[ch] - sample.colour[ch]);
    }
    const auto bin = static_cast<int>(std::ceil(std::sqrt(d)));
    if (bin <= kNoiseReach) {
      ++strays[static_cast<std::size_t>(bin)];
      ++total;
    }
  }
  std::int64_t seen = 0;
  for (int d = 0; d <= kNoiseReach && total > 0; ++d) {
    seen += strays[static_cast<std::size_t>(d)];
    if (20 * seen >= 19 * total) {
      field.noise_ = d;
      break;
    }
  }
  return field;
}

std::array<double, 6> PaperField::basis(int x, int y) const {
  const double u = (x + 0.5) * scale_ - 1.0;
  const double v = (y + 0.5) * scale_ - 1.0;
  return {1.0, u, v, u * u, u * v, v * v};
}

void PaperField::colour(int x, int y, double out[3]) const {
  const std::array<double, 6> t = basis(x, y);
  for (int ch = 0; ch < 3; ++ch) {
    const std::array<double, 6>& c = terms_[static_cast<std::size_t>(ch)];
    out[ch] = c[0] * t[0] + c[1] * t[1] + c[2] * t[2] + c[3] * t[3] + c[4] * t[4] + c[5] * t[5];
  }
}

void PaperField::at(int x, int y, int out[3]) const {
  double c[3];
  colour(x, y, c);
  for (int ch = 0; ch < 3; ++ch) {
    out[ch] = static_cast<int>(std::lround(std::clamp(16.0 * c[ch], 0.0, 16.0 * 255.0)));
  }
}

double paper_noise_limit(const PaperField& field, double floor) {
  // The field's noise holds 95 % of the paper; half as much again holds nearly all of grain
  // that is the same in every channel.
  return std::max({kNoiseWiden * field.noise(), floor, 1.0});
}

void clear_paper_noise(const Image& src, ByteMap& marks, const PaperField& field, double noise) {
  const int w = src.width();
  const auto limit = static_cast<std::int64_t>(std::floor(256.0 * noise * noise));
  parallel_rows(src.height(), byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* m = marks.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        if (m[x] != 1) {
          continue;
        }
        int paper[3];
        field.at(x, y, paper);
        const std::uint8_t* px = src.pixel(x, y);
        const std::int64_t d = squared(16 * px[0] - paper[0]) + squared(16 * px[1] - paper[1]) +
                               squared(16 * px[2] - paper[2]);
        if (d <= limit) {
          m[x] = kBackgroundItself;
        }
      }
    }
  });
  // A speck: a pixel left (1) among removed pixels of which at most kSpeckCompany are left too.
  // Found first (kSpeck, still counted as left), then cleared, so that no pass sees the other's
  // changes.
  const int h = src.height();
  parallel_rows(h, byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* m = marks.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        if (m[x] != 1) {
          continue;
        }
        int left = 0;
        bool alone = true;
        for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1) && alone; ++ny) {
          const std::uint8_t* n = marks.data() + static_cast<std::size_t>(ny) * w;
          for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
            if (n[nx] == 1 || n[nx] == kSpeck) {
              ++left;
            } else if (n[nx] != kBackgroundItself) {
              alone = false;
              break;
            }
          }
        }
        if (alone && left - 1 <= kSpeckCompany) {
          m[x] = kSpeck;
        }
      }
    }
  });
  parallel_rows(h, byte_count(src), [&](int first, int end) {
    for (std::size_t i = static_cast<std::size_t>(first) * w; i < static_cast<std::size_t>(end) * w;
         ++i) {
      if (marks[i] == kSpeck) {
        marks[i] = kBackgroundItself;
      }
    }
  });
}

void clear_paper_islands(ByteMap& marks, int w, int h) {
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const std::size_t most = std::max(kLeastIsland, count / kIslandShare);
  std::vector<std::uint32_t> island;
  std::vector<std::uint32_t> frontier;
  for (std::size_t start = 0; start < count; ++start) {
    if (marks[start] != 1) {
      continue;
    }
    // The island of left pixels around `start`, 8-connected, and whether it meets the subject.
    // Its pixels carry kIsland while it is measured, and kIslandStays after when it stays, so
    // that no later start takes it up again.
    island.clear();
    frontier.assign(1, static_cast<std::uint32_t>(start));
    marks[start] = kIsland;
    bool meets_subject = false;
    while (!frontier.empty()) {
      const std::uint32_t i = frontier.back();
      frontier.pop_back();
      island.push_back(i);
      const int x = static_cast<int>(i % static_cast<std::uint32_t>(w));
      const int y = static_cast<int>(i / static_cast<std::uint32_t>(w));
      for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny) {
        for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
          const std::size_t n = static_cast<std::size_t>(ny) * w + nx;
          if (marks[n] == 1) {
            marks[n] = kIsland;
            frontier.push_back(static_cast<std::uint32_t>(n));
          } else if (marks[n] == 0 || marks[n] == kKept) {
            meets_subject = true;
          }
        }
      }
    }
    const bool stays = meets_subject || island.size() > most;
    for (const std::uint32_t i : island) {
      marks[i] = stays ? kIslandStays : kBackgroundItself;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (marks[i] == kIslandStays) {
      marks[i] = 1;
    }
  }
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
  const int w = src.width();
  const int h = src.height();
  const int gradient = gradient_limit(noise, 1.0);
  auto shadow_at = [&](int x, int y) {
    int paper[3];
    field.at(x, y, paper);
    return shades_paper(src.pixel(x, y), paper, noise) && smooth_around(src, x, y, gradient);
  };
  // The removed pixels that shade the paper smoothly are its shadow; then the removed region's
  // pixels beside kept ones start the growth into the kept pixels.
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
        if (mark == 0 || mark == kKept || mark >= kRingMark) {
          continue;
        }
        if ((x > 0 && m[x - 1] == 0) || (x + 1 < w && m[x + 1] == 0) || (y > 0 && m[x - w] == 0) ||
            (y + 1 < h && m[x + w] == 0)) {
          parts[static_cast<std::size_t>(y)].push_back(
              static_cast<std::uint32_t>(static_cast<std::size_t>(y) * w + x));
        }
      }
    }
  });
  std::vector<std::uint32_t> frontier;
  for (auto& part : parts) {
    frontier.insert(frontier.end(), part.begin(), part.end());
    std::vector<std::uint32_t>().swap(part);
  }
  grow(marks, w, h, std::move(frontier), kPaperShadow,
       [&](std::size_t n, int x, int y) { return marks[n] == 0 && shadow_at(x, y); });
  // The grain leaves single pixels and pairs of a shadow a step off their neighbours: a kept
  // pixel that shades the paper with at least three of its edge neighbours removed, one of them
  // in the shadow, joins it (found first, then marked, so that no pass sees the other's marks).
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
          m[x] = kSpeck;
        }
      }
    }
  });
  parallel_rows(h, byte_count(src), [&](int first, int end) {
    for (std::size_t i = static_cast<std::size_t>(first) * w; i < static_cast<std::size_t>(end) * w;
         ++i) {
      if (marks[i] == kSpeck) {
        marks[i] = kPaperShadow;
      }
    }
  });
}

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
      int paper[3];
      field.at(x, y, paper);
      return shades_paper(src.pixel(x, y), paper, 2.0 * noise + kHueTolerance) &&
             smooth_at(src, x, y, gradient);
    };
    if (choice.verb == ChoiceVerb::remove && marks[i] == 0 && shadow_at(choice.x, choice.y)) {
      marks[i] = kPaperShadow;
      grow(marks, w, h, {static_cast<std::uint32_t>(i)}, kPaperShadow,
           [&](std::size_t n, int x, int y) { return marks[n] == 0 && shadow_at(x, y); });
    }
  }
}

PaperFound paper_steps(const Image& src, ByteMap& marks, const Rgb& border_colour, double floor,
                       bool smooth, bool shadows, const std::vector<RemovalChoice>& choices) {
  const PaperField field = PaperField::fit(src, marks, border_colour, floor);
  const double noise = paper_noise_limit(field, floor);
  if (smooth) {
    clear_paper_noise(src, marks, field, noise);
  }
  std::shared_ptr<const ShadowLook> look;
  if (shadows) {
    mark_paper_shadows(src, marks, field, noise);
    apply_shadow_choices(src, marks, field, noise, choices);
    look = std::make_shared<const ShadowLook>(ShadowLook{field, noise});
  }
  const bool noisy = field.noise() >= kNoisyPaper;
  if (smooth && noisy) {
    clear_paper_islands(marks, src.width(), src.height());
  }
  return {field.flat() ? border_colour : field.around_subject(), noisy, std::move(look)};
}

std::vector<RegionRun> shadow_region_at(const Image& src, const ByteMap& marks,
                                        const ShadowLook& look, int x, int y) {
  const int w = src.width();
  const int h = src.height();
  if (x < 0 || y < 0 || x >= w || y >= h) {
    return {};
  }
  // The growth of apply_shadow_choices, on a scratch map so that `marks` stays as it is.
  const std::size_t at = static_cast<std::size_t>(y) * w + x;
  const int gradient = gradient_limit(look.noise, 2.0);
  auto removable = [&](int px, int py) {
    int paper[3];
    look.field.at(px, py, paper);
    return shades_paper(src.pixel(px, py), paper, 2.0 * look.noise + kHueTolerance) &&
           smooth_at(src, px, py, gradient);
  };
  ByteMap in(marks.size());
  std::uint8_t from = 0;
  if (marks[at] == kPaperShadow) {
    from = kPaperShadow;
  } else if (marks[at] != 0 || !removable(x, y)) {
    return {};
  }
  std::fill(in.begin(), in.end(), std::uint8_t{0});
  in[at] = 1;
  grow(in, w, h, {static_cast<std::uint32_t>(at)}, 1, [&](std::size_t n, int nx, int ny) {
    return in[n] == 0 && marks[n] == from && (from == kPaperShadow || removable(nx, ny));
  });
  std::vector<RegionRun> runs;
  for (int row = 0; row < h; ++row) {
    const std::uint8_t* m = in.data() + static_cast<std::size_t>(row) * w;
    for (int left = 0; left < w;) {
      if (m[left] == 0) {
        ++left;
        continue;
      }
      int right = left;
      while (right < w && m[right] != 0) {
        ++right;
      }
      runs.push_back({row, left, right});
      left = right;
    }
  }
  return runs;
}

}  // namespace glimmora::imaging::detail
