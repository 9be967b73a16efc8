/*
 * Builds small pictures pixel by pixel from seeded noise and formulas, then composites each over
 * computed paper so the exact cut-out is known beforehand. A generated subject goes into
 * lay_on_paper, which pads it into the truth, derives the shadow from that truth's alpha, mixes
 * subject, paper and noise, and finally may pass the result through JPEG. The subject generators
 * and the compositor each seed their own Grain, so a picture depends on its seeds and on the order
 * of the draws. photo_scenes runs this path for a fixed table of combinations.
 */
#include "tests/support/photo_scenes.h"

#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace glimmora::fixtures {

namespace {

using imaging::Box;
using imaging::BufferStart;
using imaging::Image;
using imaging::ImageBuffer;

// A small, fast generator whose numbers are the same on every machine (splitmix64).
class Grain {
 public:
  explicit Grain(std::uint64_t seed)
      : state_(seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL) {}

  // The state advances by an odd constant with wrapping unsigned arithmetic, so it visits all 2^64
  // values before repeating; the shifts and multiplications then scramble a copy of it.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double's significand holds, and scales by 2^-53: the
  // result is in [0, 1) and never reaches 1.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Close to a standard normal: a draw from a fixed table of 65,536 normal samples, four draws
  // from each number of the generator (the noise of whole pictures must be cheap).
  double gaussian() {
    // One 64-bit number holds four 16-bit table indexes, so the generator advances once per four
    // samples. Changing this grouping changes the noise of every picture.
    if (left_ == 0) {
      bits_ = next();
      left_ = 4;
    }
    --left_;
    // The 16-bit mask gives 0 to 65535, exactly the table's indexes, so no bounds check is needed.
    // The table's size and the mask must change together.
    const float value = normal_table()[bits_ & 0xFFFF];
    bits_ >>= 16;
    return value;
  }

 private:
  static const std::vector<float>& normal_table() {
    // Built once, on the first call. The lambda may draw with uniform() but not with gaussian(),
    // which would enter this same initialisation again.
    static const std::vector<float> table = [] {
      // Box-Muller from a generator of its own, so the table is the same in every run.
      Grain source(0x5EED);
      std::vector<float> t(65536);
      for (std::size_t i = 0; i < t.size(); i += 2) {
        // Turns [0, 1) into (0, 1], so the logarithm stays finite. The smallest u, 2^-53, gives r
        // of about 8.6, which bounds the samples.
        const double u = 1.0 - source.uniform();
        const double v = source.uniform();
        const double r = std::sqrt(-2.0 * std::log(u));
        t[i] = static_cast<float>(r * std::cos(2.0 * std::numbers::pi * v));
        t[i + 1] = static_cast<float>(r * std::sin(2.0 * std::numbers::pi * v));
      }
      return t;
    }();
    return table;
  }

  std::uint64_t state_;
  std::uint64_t bits_ = 0;
  int left_ = 0;
};

// Rounds first and clamps before the cast, so noise past either end saturates instead of wrapping:
// 256.7 becomes 255 and -3.2 becomes 0.
std::uint8_t level(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Coverage of a pixel whose centre lies `inside` pixels within an edge (negative: outside), for
// an edge `softness` pixels wide.
double coverage(double inside, double softness) {
  // With softness 1, a centre on the edge gives 0.5, half a pixel inside gives 1 and half a pixel
  // outside gives 0. The softness must not be 0.
  return std::clamp(inside / softness + 0.5, 0.0, 1.0);
}

// Signed distance from (x, y) into a w x h box with corners rounded by radius r (positive inside).
double inside_rounded_box(double x, double y, double w, double h, double r) {
  // The box is folded onto one quadrant by symmetry, and q measures how far the point lies beyond
  // the inner rectangle left after taking r off each side. At the centre of a 110 x 60 box with r
  // = 9, qx is -46 and qy is -21, so outside is -21 and the result is 30, the distance to the long
  // edges.
  const double qx = std::abs(x - w / 2.0) - (w / 2.0 - r);
  const double qy = std::abs(y - h / 2.0) - (h / 2.0 - r);
  const double outside =
      std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0);
  return r - outside;
}

// One pass of a running box average of radius r along rows (step 1) or columns (step w) of a
// w x h field; beyond the edges the field is 0.
void box_pass(std::vector<float>& field, int w, int h, int r, bool along_rows) {
  const int lines = along_rows ? h : w;
  const int length = along_rows ? w : h;
  const std::size_t step = along_rows ? 1 : static_cast<std::size_t>(w);
  // Each line is copied first because the running sum still subtracts original samples after their
  // places in the field have been overwritten.
  std::vector<float> line(static_cast<std::size_t>(length));
  // The divisor stays 2r + 1 even where the window hangs over an edge, which is what makes the
  // outside count as 0: in a field of ones with r = 2, the first cell becomes 3/5.
  const float scale = 1.0F / static_cast<float>(2 * r + 1);
  for (int l = 0; l < lines; ++l) {
    const std::size_t first =
        along_rows ? static_cast<std::size_t>(l) * w : static_cast<std::size_t>(l);
    for (int i = 0; i < length; ++i) {
      line[i] = field[first + i * step];
    }
    // The window for cell 0 covers only 0 to r. Each later step writes the cell, then adds the
    // sample entering on the right and drops the one leaving on the left.
    double sum = 0.0;
    for (int i = 0; i <= std::min(r, length - 1); ++i) {
      sum += line[i];
    }
    for (int i = 0; i < length; ++i) {
      field[first + i * step] = static_cast<float>(sum) * scale;
      if (i + r + 1 < length) {
        sum += line[i + r + 1];
      }
      if (i - r >= 0) {
        sum -= line[i - r];
      }
    }
  }
}

// The subject's alpha blurred by three box passes each way, close to a Gaussian of `sigma`, as
// floats in 0..1 over the canvas.
std::vector<float> blurred_alpha(const Image& truth, double sigma) {
  const int w = truth.width();
  const int h = truth.height();
  std::vector<float> alpha(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      alpha[static_cast<std::size_t>(y) * w + x] = truth.pixel(x, y)[3] / 255.0F;
    }
  }
  // Three box passes of width 2r + 1 have a total variance of ((2r + 1)^2 - 1) / 4; setting that
  // to sigma squared and solving gives r. A sigma of 3.36 gives 2.9, rounded to 3. The minimum of
  // 1 keeps tiny sigmas from leaving the alpha unblurred.
  const int r = std::max(
      1, static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
  for (int pass = 0; pass < 3; ++pass) {
    box_pass(alpha, w, h, r, true);
    box_pass(alpha, w, h, r, false);
  }
  return alpha;
}

struct ShadowShape {
  double sigma;     // blur, as a share of the subject's larger side
  double offset_x;  // shift, as a share of the subject's larger side
  double offset_y;
  double strength;  // how much of the paper's light the shadow takes where it is darkest
};

// Being shares, these scale with the subject. For a 96-pixel disc, the drop shadow moves 4 right
// and 5 down, and the contact shadow moves 1 down.
ShadowShape shape_of(Shadow shadow) {
  switch (shadow) {
    case Shadow::drop:
      return {0.035, 0.04, 0.05, 0.35};
    case Shadow::contact:
      return {0.012, 0.0, 0.015, 0.65};
    case Shadow::none:
      break;
  }
  return {0.0, 0.0, 0.0, 0.0};
}

}  // namespace

PhotoScene lay_on_paper(const Image& subject, const Laying& laying) {
  const int side = std::max(subject.width(), subject.height());
  const int margin = static_cast<int>(std::lround(laying.margin * side));
  const int w = subject.width() + 2 * margin;
  const int h = subject.height() + 2 * margin;

  ImageBuffer truth_buffer(w, h, BufferStart::transparent);
  // Starts inside out, so the first visible pixel sets all four sides. Right and bottom are
  // exclusive, hence the + 1 below; if no pixel is visible, left stays at w and the box is
  // replaced by an empty one.
  Box box{w, h, 0, 0};
  for (int y = 0; y < subject.height(); ++y) {
    std::memcpy(truth_buffer.row(y + margin) + static_cast<std::size_t>(margin) * 4, subject.row(y),
                static_cast<std::size_t>(subject.width()) * 4);
    for (int x = 0; x < subject.width(); ++x) {
      if (subject.pixel(x, y)[3] > 0) {
        box.left = std::min(box.left, x + margin);
        box.top = std::min(box.top, y + margin);
        box.right = std::max(box.right, x + margin + 1);
        box.bottom = std::max(box.bottom, y + margin + 1);
      }
    }
  }
  PhotoScene scene;
  scene.truth = std::move(truth_buffer).finish();
  scene.box = box.left < box.right ? box : Box{};

  const ShadowShape shape = shape_of(laying.shadow);
  std::vector<float> shadow;
  int dx = 0;
  int dy = 0;
  if (laying.shadow != Shadow::none) {
    // Blurs the padded truth rather than the bare subject, so the shadow has room to spread. For a
    // 96-pixel disc, the drop shadow reaches 3 passes x 3 + 5 = 14 pixels below it, within the
    // default margin of 24.
    shadow = blurred_alpha(scene.truth, std::max(0.5, shape.sigma * side));
    dx = static_cast<int>(std::lround(shape.offset_x * side));
    dy = static_cast<int>(std::lround(shape.offset_y * side));
  }

  Grain grain(laying.seed);
  const double cx = w / 2.0;
  const double cy = h / 2.0;
  // The squared distance from the middle to a corner, so the falloff below runs from 0 to 1. On
  // square paper lit 250 to 255, the middle of a side is at half of it: 252.5.
  const double reach = cx * cx + cy * cy;
  ImageBuffer picture(w, h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = picture.row(y);
    for (int x = 0; x < w; ++x) {
      const double px = x + 0.5 - cx;
      const double py = y + 0.5 - cy;
      double paper = laying.paper.corners + (laying.paper.middle - laying.paper.corners) *
                                                (1.0 - (px * px + py * py) / reach);
      // Looks back by the offset, which moves the shadow right and down. Positions that fall
      // outside the canvas get no shadow.
      const int sx = x - dx;
      const int sy = y - dy;
      if (!shadow.empty() && sx >= 0 && sy >= 0 && sx < w && sy < h) {
        // Darkens the paper before the subject is mixed in, so opaque subject pixels are
        // untouched. Under full shadow alpha, white paper drops to 255 x 0.65 = 165.75 for a drop
        // shadow.
        paper *= 1.0 - shape.strength * shadow[static_cast<std::size_t>(sy) * w + sx];
      }
      const std::uint8_t* s = scene.truth.pixel(x, y);
      const double a = s[3] / 255.0;
      for (int c = 0; c < 3; ++c) {
        // The subject's colour is not premultiplied, so it is weighted by alpha here. Noise is
        // drawn separately per channel in row, column, channel order; reordering the loops would
        // change the pixels. On paper at 255, the upward half of the noise is clipped.
        out[x * 4 + c] = level(s[c] * a + paper * (1.0 - a) + laying.noise * grain.gaussian());
      }
      out[x * 4 + 3] = 255;
    }
  }
  scene.picture = std::move(picture).finish();
  if (laying.jpeg_quality > 0) {
    scene.picture = jpeg_round_trip(scene.picture, laying.jpeg_quality);
  }
  return scene;
}

Image jpeg_round_trip(const Image& picture, int quality) {
  const Image packed = picture.packed();
  // libvips refers to these pixels without copying them, so packed must outlive the encoding.
  // Alpha is dropped here because JPEG cannot store it.
  const vips::VImage rgb =
      vips::VImage::new_from_memory(const_cast<std::uint8_t*>(packed.row(0)),
                                    packed.stride() * static_cast<std::size_t>(packed.height()),
                                    packed.width(), packed.height(), 4, VIPS_FORMAT_UCHAR)
          .extract_band(0, vips::VImage::option()->set("n", 3));
  VipsBlob* blob =
      rgb.jpegsave_buffer(vips::VImage::option()->set("Q", quality)->set("strip", true));
  std::size_t size = 0;
  void* memory = nullptr;
  try {
    // Decoding is lazy and reads from the blob until write_to_memory finishes, so the blob is
    // released after that, or in the handler if either step throws.
    const vips::VImage decoded = vips::VImage::jpegload_buffer(blob).bandjoin_const({255});
    memory = decoded.write_to_memory(&size);
  } catch (...) {
    vips_area_unref(VIPS_AREA(blob));
    throw;
  }
  vips_area_unref(VIPS_AREA(blob));
  std::vector<std::uint8_t> rgba(static_cast<const std::uint8_t*>(memory),
                                 static_cast<const std::uint8_t*>(memory) + size);
  g_free(memory);
  if (rgba.size() != static_cast<std::size_t>(picture.width()) * picture.height() * 4) {
    throw std::runtime_error("the JPEG round trip changed the picture's size");
  }
  return Image::from_vector(picture.width(), picture.height(), std::move(rgba));
}

Image textured_disc(int diameter, std::uint64_t seed) {
  Grain grain(seed);
  const double r = diameter / 2.0;
  ImageBuffer out(diameter, diameter);
  for (int y = 0; y < diameter; ++y) {
    for (int x = 0; x < diameter; ++x) {
      const double nx = (x + 0.5 - r) / r;
      const double ny = (y + 0.5 - r) / r;
      const double d = std::hypot(nx, ny);
      // Lit from the top left: brightest there, darker towards the far rim.
      const double nz = std::sqrt(std::max(0.0, 1.0 - d * d));
      // The dot product of the ball's surface normal with a light direction of length sqrt(0.99).
      // At the centre, light is about 0.70 and shade 0.87, which puts red near 196 before texture.
      const double light = std::max(0.0, (-0.5 * nx - 0.5 * ny + 0.7 * nz) / std::sqrt(0.99));
      const double shade = 0.45 + 0.6 * light;
      // One value is added to all three channels, so the texture varies brightness rather than
      // hue, apart from clipping.
      const double texture = 6.0 * grain.gaussian() + 5.0 * std::sin(x * 0.9) * std::sin(y * 0.7);
      std::uint8_t* p = out.row(y) + static_cast<std::size_t>(x) * 4;
      p[0] = level(225 * shade + texture);
      p[1] = level(125 * shade + texture);
      p[2] = level(45 * shade + texture);
      p[3] = level(255 * coverage(r - d * r, 1.0));
    }
  }
  return std::move(out).finish();
}

Image textured_white_object(int width, int height, std::uint64_t seed) {
  Grain grain(seed);
  const double radius = 0.2 * std::min(width, height);
  ImageBuffer out(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double t = (static_cast<double>(x) / width + static_cast<double>(y) / height) / 2.0;
      // Falls from 252 at the top left to about 238 at the bottom right. The clamp keeps the grain
      // from reaching pure white or leaving the near-white range.
      const double body = std::clamp(252.0 - 14.0 * t + 2.5 * grain.gaussian(), 233.0, 254.0);
      std::uint8_t* p = out.row(y) + static_cast<std::size_t>(x) * 4;
      p[0] = level(body);
      p[1] = level(body);
      p[2] = level(body - 1.0);
      p[3] =
          level(255 * coverage(inside_rounded_box(x + 0.5, y + 0.5, width, height, radius), 1.0));
    }
  }
  return std::move(out).finish();
}

Image grey_object(int width, int height, std::uint64_t seed) {
  Grain grain(seed);
  const double radius = 0.15 * std::min(width, height);
  ImageBuffer out(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Darkens from 130 at the top towards 100 at the bottom. The grain is not clamped, so single
      // pixels may stray past those levels.
      const double body = 130.0 - 30.0 * y / height + 4.0 * grain.gaussian();
      std::uint8_t* p = out.row(y) + static_cast<std::size_t>(x) * 4;
      p[0] = level(body);
      p[1] = level(body + 1.0);
      p[2] = level(body + 4.0);
      p[3] =
          level(255 * coverage(inside_rounded_box(x + 0.5, y + 0.5, width, height, radius), 1.0));
    }
  }
  return std::move(out).finish();
}

Image no_subject(int width, int height) {
  return ImageBuffer(width, height, BufferStart::transparent).finish();
}

std::vector<NamedScene> photo_scenes() {
  std::vector<NamedScene> scenes;
  // Increases with each scene in table order, so inserting a scene midway gives all later ones
  // different noise. New scenes at the end leave the existing pixels alone.
  std::uint64_t seed = 1;
  const Image disc = textured_disc(96, 7);
  const std::pair<const char*, Paper> papers[] = {{"white", kWhitePaper},
                                                  {"off-white", kOffWhitePaper}};
  const std::pair<const char*, Shadow> shadows[] = {{"no shadow", Shadow::none},
                                                    {"drop shadow", Shadow::drop},
                                                    {"contact shadow", Shadow::contact}};
  for (const auto& [paper_name, paper] : papers) {
    for (const auto& [shadow_name, shadow] : shadows) {
      for (const int quality : {80, 95}) {
        Laying laying;
        laying.paper = paper;
        laying.shadow = shadow;
        laying.jpeg_quality = quality;
        laying.seed = seed++;
        scenes.push_back({std::string("disc on ") + paper_name + " paper, " + shadow_name +
                              ", JPEG " + std::to_string(quality),
                          laying, lay_on_paper(disc, laying)});
      }
    }
  }
  Laying lit;
  lit.paper = kLitPaper;
  lit.jpeg_quality = 80;
  lit.seed = seed++;
  scenes.push_back({"disc on unevenly lit paper, JPEG 80", lit, lay_on_paper(disc, lit)});

  Laying white;
  white.jpeg_quality = 95;
  white.seed = seed++;
  scenes.push_back({"white object on white paper, JPEG 95", white,
                    lay_on_paper(textured_white_object(110, 80, 11), white)});

  Laying grey;
  grey.shadow = Shadow::contact;
  grey.jpeg_quality = 95;
  grey.seed = seed++;
  scenes.push_back({"grey object on its contact shadow, JPEG 95", grey,
                    lay_on_paper(grey_object(110, 60, 13), grey)});

  Laying noise;
  // Without a subject there is nothing to surround, so the canvas stays 120 x 120.
  noise.margin = 0.0;
  noise.jpeg_quality = 80;
  noise.seed = seed++;
  scenes.push_back(
      {"white paper with noise only, JPEG 80", noise, lay_on_paper(no_subject(120, 120), noise)});

  // Copies the margin of 0 and the JPEG quality from the previous scene, so changes to that one
  // carry over here.
  Laying lit_paper = noise;
  lit_paper.paper = kLitPaper;
  lit_paper.seed = seed++;
  scenes.push_back({"unevenly lit paper alone, JPEG 80", lit_paper,
                    lay_on_paper(no_subject(120, 120), lit_paper)});
  return scenes;
}

}  // namespace glimmora::fixtures
