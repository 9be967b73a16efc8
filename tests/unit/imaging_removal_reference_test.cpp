// The fast background removal against the plain one (tests/support/plain_removal), pixel for pixel,
// over generated scenes, every option pair and, on pictures large enough to be split into row
// bands, several thread counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "glimmora/imaging/removal_options.h"
#include "glimmora/imaging/remove_background.h"
#include "glimmora/imaging/threads.h"
#include "glimmora/imaging/white_removal.h"
#include "imaging_support.h"
#include "tests/support/plain_removal.h"

namespace glimmora::imaging {
namespace {

using testing::same_pixels;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

RemovalOptions removing_shadows(Background background, Edges edges) {
  RemovalOptions options(background, edges);
  options.shadows = Shadows::remove;
  return options;
}

const RemovalOptions kAllOptions[] = {
    {Background::all, Edges::hard},
    {Background::all, Edges::smooth},
    {Background::border, Edges::hard},
    {Background::border, Edges::smooth},
    removing_shadows(Background::all, Edges::hard),
    removing_shadows(Background::border, Edges::smooth),
};

std::string describe(RemovalOptions o) {
  return std::string(to_string(o.background)) + "/" + std::string(to_string(o.edges)) +
         (o.shadows == Shadows::remove ? "/shadows removed" : "");
}

std::string describe(std::optional<double> tolerance) {
  return tolerance ? "tolerance " + std::to_string(*tolerance) : "default tolerance";
}

// Draws from a fixed sequence: std::mt19937's numbers are the same on every platform (its
// distributions are not, so none is used).
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : engine_(seed) {}
  int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(n)); }
  int between(int low, int high) { return low + below(high - low + 1); }
  double unit() { return engine_() / 4294967296.0; }
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::mt19937 engine_;
};

// A picture being painted: straight colour in [0, 255] and alpha in [0, 1] per pixel.
class Canvas {
 public:
  struct Paint {
    std::array<double, 3> colour;
    double alpha;
  };

  Canvas(int w, int h, Paint background)
      : w_(w), h_(h), cells_(static_cast<std::size_t>(w) * h, background) {}
  int width() const { return w_; }
  int height() const { return h_; }
  Paint& at(int x, int y) { return cells_[static_cast<std::size_t>(y) * w_ + x]; }

  // Lays `paint` over pixel (x, y) with `coverage` of the pixel.
  void lay(int x, int y, Paint paint, double coverage) {
    if (coverage <= 0.0 || x < 0 || y < 0 || x >= w_ || y >= h_) {
      return;
    }
    Paint& under = at(x, y);
    const double a = paint.alpha * coverage;
    const double out_alpha = a + under.alpha * (1.0 - a);
    for (int c = 0; c < 3; ++c) {
      under.colour[c] =
          out_alpha <= 0.0
              ? paint.colour[c]
              : (paint.colour[c] * a + under.colour[c] * under.alpha * (1.0 - a)) / out_alpha;
    }
    under.alpha = out_alpha;
  }

  // Darkens pixel (x, y) towards black by `amount` in [0, 1]: a shadow is a shade of what it falls
  // on.
  void shade(int x, int y, double amount) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) {
      return;
    }
    for (double& c : at(x, y).colour) {
      c *= 1.0 - std::clamp(amount, 0.0, 1.0);
    }
  }

  // The picture with `noise` levels of noise added, either the same in every channel (a photo's
  // grain) or drawn for each channel.
  Image finish(Draw& draw, int noise, bool grain) {
    return testing::make_image(w_, h_, [&](int x, int y) {
      const Paint& p = at(x, y);
      testing::Rgba out{};
      const int shared = noise > 0 ? draw.between(-noise, noise) : 0;
      for (int c = 0; c < 3; ++c) {
        const int n = noise == 0 ? 0 : grain ? shared : draw.between(-noise, noise);
        out[c] = static_cast<std::uint8_t>(std::clamp<long>(std::lround(p.colour[c]) + n, 0, 255));
      }
      out[3] = static_cast<std::uint8_t>(std::lround(p.alpha * 255.0));
      return out;
    });
  }

 private:
  int w_;
  int h_;
  std::vector<Paint> cells_;
};

// The share of pixel (x, y) inside a shape, from 4 x 4 samples.
template <class Inside>
double coverage(int x, int y, Inside&& inside) {
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      hits += inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0) ? 1 : 0;
    }
  }
  return hits / 16.0;
}

// Paints over every pixel of the box [x0, x1) x [y0, y1) (clipped to the canvas) with the share
// `inside` gives.
template <class Inside>
void paint_shape(Canvas& canvas, int x0, int y0, int x1, int y1, Canvas::Paint paint,
                 Inside&& inside) {
  for (int y = std::max(y0, 0); y < std::min(y1, canvas.height()); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, canvas.width()); ++x) {
      canvas.lay(x, y, paint, coverage(x, y, inside));
    }
  }
}

double distance_to_segment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double length_sq = dx * dx + dy * dy;
  const double t =
      length_sq <= 0.0 ? 0.0 : std::clamp(((px - ax) * dx + (py - ay) * dy) / length_sq, 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

Canvas::Paint opaque(int r, int g, int b) {
  return {{double(r), double(g), double(b)}, 1.0};
}

// A subject's colour: dark, saturated, light grey just inside or outside the tolerance, or white.
Canvas::Paint subject_colour(Draw& draw) {
  switch (draw.below(5)) {
    case 0:
      return opaque(draw.between(0, 80), draw.between(0, 80), draw.between(0, 80));
    case 1:
      return opaque(draw.between(0, 255), draw.between(0, 255), draw.between(0, 255));
    case 2: {
      const int v = draw.between(200, 250);
      return opaque(v, v, v);
    }
    case 3:
      return opaque(255, 255, 255);
    default:
      return opaque(draw.between(20, 90), draw.between(60, 140), draw.between(150, 230));
  }
}

// A scene: a background (white, off-white, light grey, a photo-like colour, or transparent) with
// discs, rings, text-like strokes, framed pages, soft shadows and transparent or half-transparent
// patches, anywhere including across the border, and noise. A number of shapes and their largest
// radius may be given (a large picture needs many small ones); else up to 7, as large as a third of
// the picture.
Image scene(std::uint32_t seed, int w, int h, std::string& what, int shapes = -1,
            double max_radius = -1.0) {
  Draw draw(seed);
  Canvas::Paint background = opaque(255, 255, 255);
  bool photo = false;
  switch (draw.below(6)) {
    case 0:
      what = "white";
      break;
    case 1:
      background = opaque(draw.between(240, 255), draw.between(240, 255), draw.between(235, 255));
      what = "off-white";
      break;
    case 2: {
      const int v = draw.between(225, 250);
      background = opaque(v, v, v);
      what = "light grey";
      break;
    }
    case 3:
      photo = true;
      what = "photo-like";
      break;
    case 4:
      background = {{255.0, 255.0, 255.0}, 0.0};
      what = "transparent";
      break;
    default:
      what = "white";
  }
  Canvas canvas(w, h, background);
  std::map<std::string, int> drawn;  // how many shapes of each kind, for the description
  if (photo) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        canvas.at(x, y) = opaque(40 + 180 * x / w, 70 + 100 * y / h, 160 - 90 * x / w);
      }
    }
  }
  if (shapes < 0) {
    shapes = draw.between(0, 7);
  }
  if (max_radius < 0.0) {
    max_radius = std::max(w, h) / 3.0;
  }
  for (int s = 0; s < shapes; ++s) {
    // Centres reach a little past the border, so that subjects touch and cross it.
    const double cx = draw.unit() * (w + 8) - 4;
    const double cy = draw.unit() * (h + 8) - 4;
    const double r = 1.0 + draw.unit() * max_radius;
    const Canvas::Paint paint = subject_colour(draw);
    const int x0 = static_cast<int>(std::floor(cx - r)) - 1;
    const int y0 = static_cast<int>(std::floor(cy - r)) - 1;
    const int x1 = static_cast<int>(std::ceil(cx + r)) + 2;
    const int y1 = static_cast<int>(std::ceil(cy + r)) + 2;
    switch (draw.below(7)) {
      case 0:  // a disc
        paint_shape(canvas, x0, y0, x1, y1, paint, [&](double x, double y) {
          return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
        });
        ++drawn["disc"];
        break;
      case 1: {  // a ring, the background left inside it
        const double inner = r * (0.3 + 0.5 * draw.unit());
        paint_shape(canvas, x0, y0, x1, y1, paint, [&](double x, double y) {
          const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          return d <= r * r && d >= inner * inner;
        });
        ++drawn["ring"];
        break;
      }
      case 2: {  // a line of text: strokes 1 to 3 pixels wide between random points of each cell
        const double half = draw.between(1, 3) / 2.0;
        const int cell = draw.between(5, 12);
        const int letters = draw.between(1, 8);
        for (int l = 0; l < letters; ++l) {
          const double left = cx + l * cell;
          double ax = left + draw.unit() * cell;
          double ay = cy + draw.unit() * cell * 1.5;
          for (int stroke = draw.between(1, 3); stroke > 0; --stroke) {
            const double bx = left + draw.unit() * cell;
            const double by = cy + draw.unit() * cell * 1.5;
            paint_shape(canvas, static_cast<int>(std::min(ax, bx) - 3),
                        static_cast<int>(std::min(ay, by) - 3),
                        static_cast<int>(std::max(ax, bx) + 4),
                        static_cast<int>(std::max(ay, by) + 4), paint, [&](double x, double y) {
                          return distance_to_segment(x, y, ax, ay, bx, by) <= half;
                        });
            ax = bx;
            ay = by;
          }
        }
        ++drawn["text"];
        break;
      }
      case 3: {  // a square with a soft shadow fading out below and to the right of it
        const double depth = 2.0 + draw.unit() * r;
        const double darkest = 0.05 + 0.4 * draw.unit();
        for (int y = y0; y < y1 + static_cast<int>(depth); ++y) {
          for (int x = x0; x < x1 + static_cast<int>(depth); ++x) {
            const double d = std::max({0.0, x - (cx + r), y - (cy + r)});
            canvas.shade(x, y, darkest * std::max(0.0, 1.0 - d / depth));
          }
        }
        paint_shape(canvas, x0, y0, x1, y1, paint, [&](double x, double y) {
          return std::abs(x - cx) <= r && std::abs(y - cy) <= r;
        });
        ++drawn["shadowed square"];
        break;
      }
      case 4: {  // a near-white page in a faint outline
        const int drop = draw.between(8, 30);
        const int light = draw.between(245, 255);
        const Canvas::Paint page = opaque(light, light, light);
        const Canvas::Paint outline = opaque(255 - drop, 255 - drop, 255 - drop);
        for (int y = y0; y < y1; ++y) {
          for (int x = x0; x < x1; ++x) {
            const bool edge = x == x0 || y == y0 || x == x1 - 1 || y == y1 - 1;
            canvas.lay(x, y, edge ? outline : page, 1.0);
          }
        }
        ++drawn["page"];
        break;
      }
      case 5: {  // a transparent or half-transparent patch
        Canvas::Paint patch = paint;
        patch.alpha = draw.chance(50) ? 0.0 : 0.5;
        for (int y = std::max(y0, 0); y < std::min(y1, h); ++y) {
          for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) {
            Canvas::Paint& p = canvas.at(x, y);
            p = patch.alpha == 0.0 ? patch : Canvas::Paint{p.colour, 0.5};
          }
        }
        ++drawn["see-through patch"];
        break;
      }
      default: {  // a soft grey blob: a shadow with nothing casting it
        const double darkest = 0.02 + 0.3 * draw.unit();
        for (int y = y0; y < y1; ++y) {
          for (int x = x0; x < x1; ++x) {
            const double d = std::hypot(x - cx, y - cy) / r;
            canvas.shade(x, y, darkest * std::max(0.0, 1.0 - d));
          }
        }
        ++drawn["soft blob"];
      }
    }
  }
  for (const auto& [shape, count] : drawn) {
    what += ", " + std::to_string(count) + " x " + shape;
  }
  static constexpr int kNoise[] = {0, 0, 1, 2, 3, 4, 6, 10};
  const int noise = kNoise[draw.below(8)];
  const bool grain = draw.chance(30);
  if (noise > 0) {
    what += ", noise " + std::to_string(noise) + (grain ? " (grain)" : "");
  }
  return canvas.finish(draw, noise, grain);
}

// The tolerances a scene is removed with: the default, the usual range, the ends and values a
// careless conversion would get wrong (a fraction, a negative number, none at all).
const std::optional<double> kTolerances[] = {std::nullopt,
                                             0.0,
                                             1.0,
                                             10.0,
                                             20.5,
                                             42.0,
                                             42.99,
                                             60.0,
                                             100.0,
                                             250.0,
                                             450.0,
                                             -30.0,
                                             std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::quiet_NaN()};

// Up to four choices, each on a near-white pixel when one is found in a few draws, now and then
// outside the picture; either verb.
std::vector<RemovalChoice> some_choices(std::uint32_t seed, const Image& picture,
                                        std::optional<double> tolerance) {
  Draw draw(seed);
  const double t = tolerance.value_or(WHITE_TOLERANCE);
  std::vector<RemovalChoice> choices;
  for (int n = draw.between(1, 4); n > 0; --n) {
    RemovalChoice choice{draw.between(-2, picture.width() + 1),
                         draw.between(-2, picture.height() + 1),
                         draw.chance(50) ? ChoiceVerb::remove : ChoiceVerb::keep};
    for (int tries = 0; tries < 20 && !draw.chance(5); ++tries) {
      const int x = draw.below(picture.width());
      const int y = draw.below(picture.height());
      const std::uint8_t* px = picture.pixel(x, y);
      const int d = (255 - px[0]) * (255 - px[0]) + (255 - px[1]) * (255 - px[1]) +
                    (255 - px[2]) * (255 - px[2]);
      if (d <= t * t) {
        choice.x = x;
        choice.y = y;
        break;
      }
    }
    choices.push_back(choice);
  }
  return choices;
}

std::string describe(const std::vector<RemovalChoice>& choices) {
  std::string text;
  for (const RemovalChoice& c : choices) {
    text += ", " + std::string(to_string(c.verb)) + " at " + std::to_string(c.x) + "," +
            std::to_string(c.y);
  }
  return text;
}

// The smallest box holding every pixel whose alpha is at least `least`.
std::optional<Box> plain_content_box(const Image& img, int least) {
  std::optional<Box> box;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      if (img.pixel(x, y)[3] >= least) {
        box = box ? Box{std::min(box->left, x), std::min(box->top, y), std::max(box->right, x + 1),
                        std::max(box->bottom, y + 1)}
                  : Box{x, y, x + 1, y + 1};
      }
    }
  }
  return box;
}

// The rows of `box` as RemovedRows gives them, read through its window.
Image window_rows(const Image& src, std::optional<double> tolerance, RemovalOptions options,
                  const Box& box) {
  detail::RemovedRows rows(src, tolerance, options);
  rows.set_window(box);
  const auto reader = rows.reader();
  return testing::make_image(rows.width(), rows.height(), [&](int x, int y) {
    const std::uint8_t* p = reader->row(y) + static_cast<std::size_t>(x) * 4;
    return testing::Rgba{p[0], p[1], p[2], p[3]};
  });
}

std::string describe_box(const std::optional<Box>& box) {
  if (!box) {
    return "none";
  }
  return std::to_string(box->left) + "," + std::to_string(box->top) + " to " +
         std::to_string(box->right) + "," + std::to_string(box->bottom);
}

TEST(ImagingRemovalReference, SmallScenesMatchThePlainRemoval) {
  // Sizes from a single pixel up; one tolerance a scene, the sweep taken in turn.
  constexpr std::uint32_t kFirstSeed = 1000;
  const int scenes = kSanitized ? 120 : 360;
  const auto start = std::chrono::steady_clock::now();
  int compared = 0;
  for (int n = 0; n < scenes; ++n) {
    const std::uint32_t seed = kFirstSeed + static_cast<std::uint32_t>(n);
    Draw size(seed * 7919u);
    const int w = n < 12 ? 1 + n % 4 : size.between(1, 140);
    const int h = n < 12 ? 1 + n / 4 : size.between(1, 140);
    std::string what;
    const Image picture = scene(seed, w, h, what);
    const std::optional<double> tolerance =
        kTolerances[static_cast<std::size_t>(n) % std::size(kTolerances)];
    // Every other scene also has choices.
    const std::vector<RemovalChoice> choices =
        n % 2 == 1 ? some_choices(seed * 31u, picture, tolerance) : std::vector<RemovalChoice>{};
    for (RemovalOptions options : kAllOptions) {
      options.choices = choices;
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(w) + " x " +
                   std::to_string(h) + ", " + what + ", " + describe(tolerance) + ", " +
                   describe(options) + describe(choices));
      const Image want = plain::remove_background(picture, tolerance, options);
      ASSERT_TRUE(same_pixels(remove_background(picture, tolerance, options), want));
      // What the fit reads: the content box, and rows through a window that cuts into the picture.
      // On a photograph's noisy paper with smooth edges, pixels too faint to see do not count.
      const int least = detail::RemovedRows(picture, tolerance, options).least_visible();
      EXPECT_TRUE(least == 1 || (least == kVisibleAlpha && options.edges == Edges::smooth));
      const std::optional<Box> box = plain_content_box(want, least);
      ASSERT_EQ(describe_box(detail::RemovedRows(picture, tolerance, options).content_box()),
                describe_box(box));
      const Box window{w / 3, h / 4, w - w / 5, h};
      ASSERT_TRUE(same_pixels(window_rows(picture, tolerance, options, window), want.view(window)));
      ++compared;
    }
  }
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  std::cout << "compared " << compared << " removals of " << scenes << " scenes (seeds "
            << kFirstSeed << " to " << kFirstSeed + scenes - 1 << ") in " << took.count() << " s\n";
}

TEST(ImagingRemovalReference, LargeScenesMatchThePlainRemovalOnAnyNumberOfThreads) {
  // Row passes are split across threads from 4 MiB of pixels a thread, so these are large enough
  // for up to four bands (two under the sanitizers, which make each pass far slower); many
  // subjects cross the bands' boundaries.
  struct Case {
    std::uint32_t seed;
    int w;
    int h;
    std::optional<double> tolerance;
  };
  const std::vector<Case> cases =
      kSanitized ? std::vector<Case>{{71, 1500, 1420, 42.0}}
                 : std::vector<Case>{{71, 1500, 1420, 42.0}, {72, 2050, 2048, std::nullopt}};
  const int cores = threads_per_image();
  for (const Case& c : cases) {
    std::string what;
    const Image picture = scene(c.seed, c.w, c.h, what, 80, 70.0);
    for (const RemovalOptions& options : kAllOptions) {
      const Image want = plain::remove_background(picture, c.tolerance, options);
      for (const int threads : {1, 2, 3, 4}) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.w) + " x " +
                     std::to_string(c.h) + ", " + what + ", " + describe(c.tolerance) + ", " +
                     describe(options) + ", " + std::to_string(threads) + " threads");
        set_threads_per_image(threads);
        const Image got = remove_background(picture, c.tolerance, options);
        set_threads_per_image(cores);
        ASSERT_TRUE(same_pixels(got, want));
      }
    }
  }
}

}  // namespace
}  // namespace glimmora::imaging
