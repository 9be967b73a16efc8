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

// The removed pixels further than this from the field (levels) are no paper: the subject's rim,
// a shadow; they do not count for the noise.
constexpr int kNoiseReach = 24;
// The paper is what lies within this many times its noise of the field.
constexpr double kNoiseWiden = 1.5;
// Paper whose field's noise reaches this many levels is a photograph's.
constexpr double kNoisyPaper = 2.0;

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

}  // namespace

PaperField PaperField::fit(const Image& src, const ByteMap& marks, const Rgb& fallback,
                           double floor) {
  PaperField field;
  field.scale_ = 2.0 / std::max({src.width(), src.height(), 2});
  for (int ch = 0; ch < 3; ++ch) {
    field.terms_[static_cast<std::size_t>(ch)] = {static_cast<double>(fallback[ch]), 0, 0, 0, 0, 0};
  }
  field.around_subject_ = fallback;
  const Samples found = samples_of(src, marks);
  const std::vector<Sample>& samples = found.paper;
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
    if (!field.fit_surface(samples, taken)) {
      return field;
    }
    std::vector<std::uint8_t> next = field.within_spread(samples, taken);
    if (static_cast<std::size_t>(std::count(next.begin(), next.end(), 1)) < kLeastSamples) {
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
  if (found.kept > 0) {
    double surface[3];
    field.colour(static_cast<int>(found.kept_x / found.kept),
                 static_cast<int>(found.kept_y / found.kept), surface);
    for (int ch = 0; ch < 3; ++ch) {
      field.around_subject_[ch] =
          static_cast<std::uint8_t>(std::clamp(std::lround(surface[ch]), 0L, 255L));
    }
  }
  field.noise_ = field.noise_of(samples, taken);
  return field;
}

PaperField::Samples PaperField::samples_of(const Image& src, const ByteMap& marks) {
  const int w = src.width();
  const int h = src.height();
  // The removed pixels on a lattice of at most kSamplesPerSide along each side.
  const int step = std::max(1, std::max(w, h) / kSamplesPerSide);
  Samples found;
  for (int y = step / 2; y < h; y += step) {
    const std::uint8_t* m = marks.data() + static_cast<std::size_t>(y) * w;
    for (int x = step / 2; x < w; x += step) {
      if (reached_background(m[x])) {
        const std::uint8_t* px = src.pixel(x, y);
        found.paper.push_back({x, y, {px[0], px[1], px[2]}});
      } else if (m[x] == 0 || m[x] == kKept) {
        found.kept_x += x;
        found.kept_y += y;
        ++found.kept;
      }
    }
  }
  return found;
}

bool PaperField::fit_surface(const std::vector<Sample>& samples,
                             const std::vector<std::uint8_t>& taken) {
  std::array<std::array<double, 6>, 6> normal{};
  std::array<std::array<double, 6>, 3> right{};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (taken[i] == 0) {
      continue;
    }
    const std::array<double, 6> t = basis(samples[i].x, samples[i].y);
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
      return false;
    }
    terms_[static_cast<std::size_t>(ch)] = solved;
  }
  return true;
}

std::vector<std::uint8_t> PaperField::within_spread(const std::vector<Sample>& samples,
                                                    const std::vector<std::uint8_t>& taken) const {
  // The spread: the median distance of the samples taken, as a standard deviation.
  std::vector<double> darker(samples.size());
  std::vector<double> distances;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    double surface[3];
    colour(samples[i].x, samples[i].y, surface);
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
  for (std::size_t i = 0; i < samples.size(); ++i) {
    next[i] = darker[i] <= kRejectSpread * spread + 1.0 ? 1 : 0;
  }
  return next;
}

double PaperField::noise_of(const std::vector<Sample>& samples,
                            const std::vector<std::uint8_t>& taken) const {
  // How far the samples taken stray from the field (the others are a shadow or the subject's
  // rim, not the paper): 95 % of those within kNoiseReach lie within the noise.
  std::vector<std::int64_t> strays(kNoiseReach + 1, 0);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (taken[i] == 0) {
      continue;
    }
    const Sample& sample = samples[i];
    double surface[3];
    colour(sample.x, sample.y, surface);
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
      return d;
    }
  }
  return 0.0;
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
    if (shadows) {
      clear_enclosed_paper(src, marks, field, noise);
    }
  }
  return {field.flat() ? border_colour : field.around_subject(), noisy, std::move(look)};
}

}  // namespace glimmora::imaging::detail
