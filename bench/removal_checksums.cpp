// Prints a checksum of the pixels of every removal and every icon made from generated art (over
// white, and as it is) and from the benchmarks' reference photo, each option pair. The art is
// drawn here, so that only this program's own code can change the lines. A change meant only for
// speed must leave the printed lines exactly as they were; the suite compares them with
// bench/removal_checksums.txt:
//   build/bench/glimmora_removal_checksums > bench/removal_checksums.txt   (after a change that is
//   meant to move pixels, with the reason in the commit)
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/reference_photo.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/removal_options.h"
#include "glimmora/imaging/remove_background.h"

namespace {

using glimmora::imaging::Background;
using glimmora::imaging::Box;
using glimmora::imaging::Edges;
using glimmora::imaging::IconSettings;
using glimmora::imaging::Image;
using glimmora::imaging::ImageBuffer;
using glimmora::imaging::RemovalOptions;
using glimmora::imaging::SizeMode;

const RemovalOptions kOptions[] = {{Background::all, Edges::hard},
                                   {Background::border, Edges::hard},
                                   {Background::all, Edges::smooth},
                                   {Background::border, Edges::smooth}};

// FNV-1a over the size and the pixels row by row.
unsigned long long checksum(const Image& img) {
  std::uint64_t h = 1469598103934665603u;
  auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 1099511628211u; };
  for (const int v : {img.width(), img.height()}) {
    for (int i = 0; i < 4; ++i) {
      mix(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  }
  for (int y = 0; y < img.height(); ++y) {
    const std::uint8_t* row = img.row(y);
    for (int x = 0; x < img.width() * 4; ++x) {
      mix(row[x]);
    }
  }
  return h;
}

// "all/hard" and so on.
std::string describe(RemovalOptions options) {
  return std::string(to_string(options.background)) + "/" + std::string(to_string(options.edges));
}

Image over_white(const Image& art) {
  ImageBuffer out(art.width(), art.height());
  for (int y = 0; y < art.height(); ++y) {
    for (int x = 0; x < art.width(); ++x) {
      const std::uint8_t* p = art.pixel(x, y);
      std::uint8_t* o = out.row(y) + static_cast<std::size_t>(x) * 4;
      const double a = p[3] / 255.0;
      for (int c = 0; c < 3; ++c) {
        o[c] = static_cast<std::uint8_t>(std::lround(p[c] * a + 255.0 * (1.0 - a)));
      }
      o[3] = 255;
    }
  }
  return std::move(out).finish();
}

// Generated art: logos of discs, rings, outlines, soft shadows, gradients and thin lines on a
// transparent canvas, some over a noisy light background. Integer arithmetic and a generator of
// our own only, so that every machine draws the same pixels.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  int in(int low, int high) { return low + static_cast<int>(next() % (high - low + 1)); }

 private:
  std::uint64_t state_;
};

constexpr int kArtSide = 256;
constexpr int kArtCount = 24;

struct Canvas {
  std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(kArtSide * kArtSide * 4, 0);

  // Lays `colour` with alpha `alpha` (0 to 255) over pixel (x, y), straight alpha, rounded.
  void over(int x, int y, const std::array<int, 3>& colour, int alpha) {
    if (x < 0 || y < 0 || x >= kArtSide || y >= kArtSide || alpha <= 0) {
      return;
    }
    std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * kArtSide + x) * 4;
    const int below = p[3] * (255 - alpha);  // in 255ths of 255
    const int total = alpha * 255 + below;
    for (int c = 0; c < 3; ++c) {
      p[c] =
          static_cast<std::uint8_t>((colour[c] * alpha * 255 + p[c] * below + total / 2) / total);
    }
    p[3] = static_cast<std::uint8_t>((total + 127) / 255);
  }
};

// The integer square root, rounded down.
int isqrt(long long v) {
  long long r = 0;
  for (long long bit = 1ll << 40; bit > 0; bit >>= 2) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
  }
  return static_cast<int>(r);
}

// How many of the pixel's 4 x 4 sample points lie between radii `inner` and `outer` of (cx, cy),
// in 255ths.
int ring_cover(int x, int y, int cx, int cy, int inner, int outer) {
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      const long long dx = (x * 8 + sx * 2 + 1) - cx * 8;
      const long long dy = (y * 8 + sy * 2 + 1) - cy * 8;
      const long long d = dx * dx + dy * dy;
      if (d <= 64ll * outer * outer && d >= 64ll * inner * inner) {
        ++inside;
      }
    }
  }
  return inside * 255 / 16;
}

Image generated_art(int index) {
  Random random(static_cast<std::uint64_t>(index) * 7919 + 17);
  Canvas canvas;
  auto colour = [&] {
    return std::array<int, 3>{random.in(0, 255), random.in(0, 255), random.in(0, 255)};
  };
  if (index % 4 == 3) {
    // A light, noisy background over the whole canvas, like a scan of a logo on paper.
    for (int y = 0; y < kArtSide; ++y) {
      for (int x = 0; x < kArtSide; ++x) {
        const int v = 255 - random.in(0, 12);
        canvas.over(x, y, {v, v, 255 - random.in(0, 8)}, 255);
      }
    }
  }
  const int shapes = random.in(3, 6);
  for (int s = 0; s < shapes; ++s) {
    const int cx = random.in(40, kArtSide - 40);
    const int cy = random.in(40, kArtSide - 40);
    const int r = random.in(12, 70);
    const std::array<int, 3> c = colour();
    switch (random.in(0, 5)) {
      case 0:  // a disc, its edge anti-aliased
      case 1:  // a ring, white enclosed by it
      {
        const int inner = random.in(0, 1) == 0 ? 0 : r * random.in(30, 80) / 100;
        for (int y = cy - r - 1; y <= cy + r + 1; ++y) {
          for (int x = cx - r - 1; x <= cx + r + 1; ++x) {
            canvas.over(x, y, c, ring_cover(x, y, cx, cy, inner, r));
          }
        }
        break;
      }
      case 2: {  // a thin outline of a box, white inside
        const int thick = random.in(1, 2);
        for (int y = cy - r; y <= cy + r; ++y) {
          for (int x = cx - r; x <= cx + r; ++x) {
            const bool edge = x < cx - r + thick || x > cx + r - thick || y < cy - r + thick ||
                              y > cy + r - thick;
            canvas.over(x, y, c, edge ? 255 : 0);
          }
        }
        break;
      }
      case 3: {  // a soft grey shadow fading out from its middle
        const int grey = random.in(60, 160);
        const int strength = random.in(60, 140);
        for (int y = cy - r; y <= cy + r; ++y) {
          for (int x = cx - r; x <= cx + r; ++x) {
            const int d = isqrt(static_cast<long long>(x - cx) * (x - cx) +
                                static_cast<long long>(y - cy) * (y - cy));
            canvas.over(x, y, {grey, grey, grey}, strength * (r - d) / r);
          }
        }
        break;
      }
      case 4: {  // a box filled with a gradient from one colour to another
        const std::array<int, 3> to = colour();
        for (int y = cy - r / 2; y <= cy + r / 2; ++y) {
          for (int x = cx - r; x <= cx + r; ++x) {
            const int t = x - (cx - r);
            std::array<int, 3> mixed{};
            for (int k = 0; k < 3; ++k) {
              mixed[k] = (c[k] * (2 * r - t) + to[k] * t) / (2 * r);
            }
            canvas.over(x, y, mixed, 255);
          }
        }
        break;
      }
      default: {  // a one-pixel diagonal line, corners touching only
        const int length = 2 * r;
        for (int t = 0; t < length; ++t) {
          canvas.over(cx - r + t, cy - r + t, c, 255);
        }
        break;
      }
    }
  }
  return Image::from_vector(kArtSide, kArtSide, std::move(canvas.rgba));
}

}  // namespace

int main(int, char** argv) {
  using glimmora::imaging::make_icon;
  using glimmora::imaging::remove_background;
  glimmora::imaging::init_imaging(argv[0]);
  std::printf(
      "%d pictures of generated art, %d x %d, then the reference photo; a line per option\n"
      "pair.\n",
      kArtCount, kArtSide, kArtSide);
  std::printf(
      "An art's line: its removal over white with tolerance 42 and with the default, the removal\n"
      "of the art as it is (42), then icons made over white (Desktop Icon, UI Icon, Unchanged),\n"
      "each cropped by 0 and 10 %%.\n");
  for (int index = 0; index < kArtCount; ++index) {
    const Image art = generated_art(index);
    const Image input = over_white(art);
    const std::string name = "art-" + std::to_string(index);
    for (const RemovalOptions& options : kOptions) {
      std::printf("%s %s %016llx %016llx %016llx", name.c_str(), describe(options).c_str(),
                  checksum(remove_background(input, 42.0, options)),
                  checksum(remove_background(input, std::nullopt, options)),
                  checksum(remove_background(art, 42.0, options)));
      for (const SizeMode mode : {SizeMode::desktop_icon, SizeMode::ui_icon, SizeMode::unchanged}) {
        for (const double crop : {0.0, 10.0}) {
          std::printf(" %016llx",
                      checksum(make_icon(input, IconSettings{crop, mode, 42.0, options})));
        }
      }
      std::printf("\n");
    }
  }
  std::printf(
      "The photo's line: its removal, that of the photo cut by a tenth on each side, then icons\n"
      "(Desktop Icon, Tooltip Icon, Unchanged), each cropped by 0 and 10 %%.\n");
  const Image& photo = glimmora::bench::reference_photo();
  const int side = photo.width();
  const Image cropped = photo.view(Box{side / 10, side / 10, side - side / 10, side - side / 10});
  for (const RemovalOptions& options : kOptions) {
    std::printf("photo %s %016llx %016llx", describe(options).c_str(),
                checksum(remove_background(photo, 42.0, options)),
                checksum(remove_background(cropped, 42.0, options)));
    for (const SizeMode mode :
         {SizeMode::desktop_icon, SizeMode::tooltip_icon, SizeMode::unchanged}) {
      for (const double crop : {0.0, 10.0}) {
        std::printf(" %016llx",
                    checksum(make_icon(photo, IconSettings{crop, mode, 42.0, options})));
      }
    }
    std::printf("\n");
  }
  return 0;
}
