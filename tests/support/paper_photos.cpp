/*
 * Draws synthetic photos of a round subject on paper together with the exact cut-out, and measures
 * how far a background removal result is from it. One pass over the pixels computes paper light,
 * shadow and subject, writes the subject and its coverage to the truth image, and blends the same
 * values with grain into the photo. The photo may then go through JPEG, while the truth stays
 * uncompressed. The two measures walk the truth image's pixels, so the result they are given must
 * be at least as large.
 */
#include "tests/support/paper_photos.h"

#include <vips/vips8>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace glimmora::testing {

namespace {

using imaging::Image;
using imaging::ImageBuffer;

// Rounds to the nearest level before limiting, so 254.6 gives 255 and both 256.5 and -3 stay in
// range instead of wrapping round.
std::uint8_t channel(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// 0 outside, 1 inside, a smooth ramp `soft` wide across the edge, for a distance `d` from the
// centre and an edge at `r`.
double coverage(double d, double r, double soft) {
  // `soft` must be above zero, as it divides. With r = 10 and soft = 2, a distance of 11 gives 0,
  // 10 gives 0.5 and 9 gives 1.
  const double t = std::clamp((r + soft / 2 - d) / soft, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

Image jpeg_round_trip(const Image& img, int quality) {
  // libvips is told no stride, so the rows must lie without padding, at width * 4 bytes each.
  VipsImage* raw = vips_image_new_from_memory_copy(
      img.row(0), img.stride() * static_cast<std::size_t>(img.height()), img.width(), img.height(),
      4, VIPS_FORMAT_UCHAR);
  if (raw == nullptr) {
    throw vips::VError();
  }
  // JPEG has no alpha channel, so only the three colour bands are encoded.
  const vips::VImage rgb = vips::VImage(raw).extract_band(0, vips::VImage::option()->set("n", 3));
  void* buffer = nullptr;
  std::size_t size = 0;
  rgb.write_to_buffer(".jpg", &buffer, &size, vips::VImage::option()->set("Q", quality));
  // The loaded picture reads the buffer as its pixels are computed, below.
  const vips::VImage back = vips::VImage::new_from_buffer(buffer, size, "");
  // Puts back an opaque alpha band, and keeps one byte per sample for the copy below.
  const vips::VImage rgba = back.bandjoin(255).cast(VIPS_FORMAT_UCHAR);
  std::size_t bytes = 0;
  // libvips computes lazily: the JPEG is decoded during this call, so `buffer` must not be freed
  // before it.
  void* data = rgba.write_to_memory(&bytes);
  std::vector<std::uint8_t> pixels(static_cast<std::uint8_t*>(data),
                                   static_cast<std::uint8_t*>(data) + bytes);
  g_free(data);
  g_free(buffer);
  return Image::from_vector(rgba.width(), rgba.height(), std::move(pixels));
}

}  // namespace

// The same recipe gives the same grain, because the generator is seeded from it and drawn once per
// pixel in row order.
PaperPhoto paper_photo(const PaperPhotoRecipe& recipe) {
  const int n = recipe.side;
  std::mt19937 random(recipe.seed);
  std::normal_distribution<double> grain(0.0, 1.2);
  // The subject sits a little off the middle: for a side of 100 the centre is (47, 45) and the
  // radius 28, which leaves paper on all sides.
  const double cx = 0.47 * n;
  const double cy = 0.45 * n;
  const double r = 0.28 * n;
  const double phase = static_cast<double>(recipe.seed % 7);
  ImageBuffer photo(n, n);
  ImageBuffer truth(n, n);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double fx = x + 0.5;
      const double fy = y + 0.5;
      // The paper: lit brightest in the middle.
      const double corner = std::hypot(0.5 * n, 0.5 * n);
      // Runs from 0 in the middle to almost 1 in the corners. With paper 240 and falloff 40,
      // halfway out gives 230 and a corner about 200.
      const double off = std::hypot(fx - 0.5 * n, fy - 0.5 * n) / corner;
      double paper[3];
      for (int c = 0; c < 3; ++c) {
        paper[c] = recipe.paper[c] - recipe.falloff * off * off;
      }
      // The shadow's darkness on the paper.
      double dark = 0.0;
      if (recipe.shadow == PaperShadow::drop) {
        // The subject's own disc, moved 7% of the side right and down with a wide soft edge,
        // darkening the paper by at most 40%.
        const double d = std::hypot(fx - cx - 0.07 * n, fy - cy - 0.07 * n);
        dark = 0.4 * coverage(d, r, 0.12 * n);
      } else if (recipe.shadow == PaperShadow::contact) {
        // The divisors stretch the disc into a flat ellipse, 1.15 r to each side and 0.3 r up and
        // down, centred near the subject's lower edge.
        const double d = std::hypot((fx - cx) / 1.15, (fy - cy - 0.9 * r) / 0.3);
        dark = 0.6 * coverage(d, r, 0.35 * r);
      }
      // The subject.
      const double d = std::hypot(fx - cx, fy - cy);
      const double a = coverage(d, r, 1.2);
      const double u = (fx - cx) / r;
      const double v = (fy - cy) / r;
      // Only the side towards the lower right darkens. At the rim u + v reaches about 1.41, which
      // leaves roughly 82% of the brightness.
      const double shade = 1.0 - 0.18 * std::max(0.0, u + v) / 1.4;
      const double texture =
          std::sin(1.3 * x + phase) * std::sin(1.1 * y) + 0.5 * std::sin(0.37 * (x + 2 * y));
      double subject[3];
      switch (recipe.subject) {
        case PaperSubject::textured_disc:
          subject[0] = (190 + 25 * texture) * shade;
          subject[1] = (95 + 20 * texture) * shade;
          subject[2] = (45 + 12 * texture) * shade;
          break;
        case PaperSubject::white_object:
          subject[0] = (246 + 7 * texture) * shade;
          subject[1] = (244 + 7 * texture) * shade;
          subject[2] = (238 + 7 * texture) * shade;
          break;
        case PaperSubject::grey_object:
          subject[0] = subject[1] = (112 + 14 * texture) * shade;
          subject[2] = (116 + 14 * texture) * shade;
          break;
      }
      std::uint8_t* t = truth.row(y) + static_cast<std::size_t>(x) * 4;
      for (int c = 0; c < 3; ++c) {
        // The colour is stored even where coverage is 0; alpha alone says what belongs to the
        // subject.
        t[c] = channel(subject[c]);
      }
      t[3] = channel(255 * a);
      std::uint8_t* p = photo.row(y) + static_cast<std::size_t>(x) * 4;
      // One grain value serves all three channels, so the noise changes brightness and not hue.
      const double g = grain(random);
      for (int c = 0; c < 3; ++c) {
        const double ground = paper[c] * (1.0 - dark);
        // Blends with the rounded truth colour, so photo and truth agree. With a = 0.5, subject
        // 200, ground 100 and grain 1 the result is 151.
        p[c] = channel(a * t[c] + (1 - a) * ground + g);
      }
      p[3] = 255;
    }
  }
  Image made = std::move(photo).finish();
  if (recipe.jpeg_quality > 0) {
    made = jpeg_round_trip(made, recipe.jpeg_quality);
  }
  return {made, std::move(truth).finish()};
}

std::string describe(const PaperPhotoRecipe& recipe) {
  const char* subjects[] = {"textured disc", "white object", "grey object"};
  const char* shadows[] = {"", ", drop shadow", ", contact shadow"};
  // The enum value is the index, so both tables must keep the order of their enumerators.
  std::string s = subjects[static_cast<int>(recipe.subject)];
  s += " on " + std::to_string(recipe.paper[0]) + "," + std::to_string(recipe.paper[1]) + "," +
       std::to_string(recipe.paper[2]);
  if (recipe.falloff > 0) {
    s += " lit unevenly (-" + std::to_string(recipe.falloff) + ")";
  }
  s += shadows[static_cast<int>(recipe.shadow)];
  s += recipe.jpeg_quality > 0 ? ", q" + std::to_string(recipe.jpeg_quality) : ", noise only";
  return s;
}

// Mean difference per channel, in levels of 0 to 255, after laying both images over the colour
// `under`. Colours hidden under zero alpha therefore do not count. An opaque 200 where the truth
// is clear over 250 adds 50.
double error_over(const imaging::Image& out, const imaging::Image& truth,
                  const std::array<double, 3>& under) {
  double sum = 0.0;
  for (int y = 0; y < truth.height(); ++y) {
    for (int x = 0; x < truth.width(); ++x) {
      const std::uint8_t* o = out.pixel(x, y);
      const std::uint8_t* t = truth.pixel(x, y);
      for (int c = 0; c < 3; ++c) {
        sum += std::abs((o[c] * o[3] + under[c] * (255 - o[3])) / 255.0 -
                        (t[c] * t[3] + under[c] * (255 - t[3])) / 255.0);
      }
    }
  }
  return sum / (3.0 * truth.width() * truth.height());
}

double holes(const imaging::Image& out, const imaging::Image& truth) {
  long opaque = 0;
  long lost = 0;
  for (int y = 0; y < truth.height(); ++y) {
    for (int x = 0; x < truth.width(); ++x) {
      // Takes only pixels that are practically solid in the truth, so the soft rim is not counted
      // as lost.
      if (truth.pixel(x, y)[3] >= 250) {
        ++opaque;
        lost += out.pixel(x, y)[3] < 128 ? 1 : 0;
      }
    }
  }
  // The share of solid pixels that came out less than half opaque: 4 of 400 give 0.01. The floor
  // of 1 makes a truth without solid pixels give 0 instead of dividing by zero.
  return static_cast<double>(lost) / static_cast<double>(std::max(opaque, 1L));
}

}  // namespace glimmora::testing
