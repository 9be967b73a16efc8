#include "glimmora/imaging/fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "glimmora/imaging/pixel_ops.h"

namespace glimmora::imaging {

namespace {

// Premultiplied pixels as floats: r·a/255, g·a/255, b·a/255 and a, all on the 0..255 scale.
struct PremultipliedImage {
  int width = 0;
  int height = 0;
  std::vector<float> px;

  float* row(int y) { return px.data() + static_cast<std::size_t>(y) * width * 4; }
  const float* row(int y) const { return px.data() + static_cast<std::size_t>(y) * width * 4; }
};

std::size_t byte_count(const Image& img) {
  return static_cast<std::size_t>(img.width()) * img.height() * 4;
}

// Averages blocks of kx x ky pixels into one premultiplied pixel each. The blocks of the last
// column and row may be partial; they average the pixels they have. Pixels that near-white
// removal with `limit` clears count as transparent.
PremultipliedImage shrink_premultiplied(const Image& src, int kx, int ky, std::int64_t limit) {
  const int w = src.width();
  const int h = src.height();
  PremultipliedImage out;
  out.width = (w + kx - 1) / kx;
  out.height = (h + ky - 1) / ky;
  out.px.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  detail::parallel_rows(out.height, byte_count(src), [&](int first, int end) {
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(out.width) * 4);
    for (int oy = first; oy < end; ++oy) {
      std::fill(sums.begin(), sums.end(), 0);
      const int y0 = oy * ky;
      const int y1 = std::min(y0 + ky, h);
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* in = src.row(y);
        std::uint64_t* sum = sums.data();
        for (int x0 = 0; x0 < w; x0 += kx, sum += 4) {
          const int x1 = std::min(x0 + kx, w);
          std::uint64_t r = 0, g = 0, b = 0, a = 0;
          for (const std::uint8_t* p = in + static_cast<std::size_t>(x0) * 4;
               p < in + static_cast<std::size_t>(x1) * 4; p += 4) {
            if (detail::survives(p, limit)) {
              const unsigned alpha = p[3];
              r += p[0] * alpha;
              g += p[1] * alpha;
              b += p[2] * alpha;
              a += alpha;
            }
          }
          sum[0] += r;
          sum[1] += g;
          sum[2] += b;
          sum[3] += a;
        }
      }
      float* dst = out.row(oy);
      const std::uint64_t* sum = sums.data();
      for (int ox = 0; ox < out.width; ++ox, dst += 4, sum += 4) {
        const int count = (std::min((ox + 1) * kx, w) - ox * kx) * (y1 - y0);
        const double colour_scale = 1.0 / (255.0 * count);
        dst[0] = static_cast<float>(sum[0] * colour_scale);
        dst[1] = static_cast<float>(sum[1] * colour_scale);
        dst[2] = static_cast<float>(sum[2] * colour_scale);
        dst[3] = static_cast<float>(static_cast<double>(sum[3]) / count);
      }
    }
  });
  return out;
}

double lanczos3(double x) {
  if (x == 0.0) {
    return 1.0;
  }
  if (x <= -3.0 || x >= 3.0) {
    return 0.0;
  }
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// For each output pixel along one axis: the first input pixel used and its normalised weights.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // `stride` per output pixel
  int stride = 0;
};

// Weights that map `in_size` block-averaged pixels (blocks of `block` source pixels, the last one
// possibly partial, `source_size` source pixels in all) onto `out_size` pixels. The kernel is
// widened by the reduction that is left after the block averaging, as for any Lanczos reduction.
Taps make_taps(int in_size, int source_size, int block, int out_size) {
  const double scale = static_cast<double>(source_size) / out_size;  // source pixels per output
  const double widen = std::max(1.0, scale / block);
  const double support = 3.0 * widen;  // in block-averaged pixels
  Taps taps;
  taps.stride = static_cast<int>(std::ceil(support)) * 2 + 3;
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.weights.assign(static_cast<std::size_t>(out_size) * taps.stride, 0.0f);
  std::vector<double> w(taps.stride);
  for (int o = 0; o < out_size; ++o) {
    const double centre = (o + 0.5) * scale / block;  // in block units
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support)) - 1);
    const int hi = std::min(in_size, lo + taps.stride);
    double total = 0.0;
    int first_used = -1;
    int last_used = -1;
    for (int i = lo; i < hi; ++i) {
      // Centre of block i, which covers source pixels [i·block, min((i+1)·block, source_size)).
      const double block_centre =
          (static_cast<double>(i) * block + std::min((i + 1.0) * block, double(source_size))) /
          (2.0 * block);
      const double weight = lanczos3((block_centre - centre) / widen);
      w[i - lo] = weight;
      if (weight != 0.0) {
        if (first_used < 0) {
          first_used = i;
        }
        last_used = i;
        total += weight;
      }
    }
    if (first_used < 0 || total == 0.0) {
      // Cannot happen for a sane size, but never divide by zero: take the nearest pixel.
      first_used = last_used = std::clamp(static_cast<int>(centre), 0, in_size - 1);
      w[first_used - lo] = total = 1.0;
    }
    taps.first[o] = first_used;
    taps.count[o] = last_used - first_used + 1;
    float* dst = taps.weights.data() + static_cast<std::size_t>(o) * taps.stride;
    for (int i = first_used; i <= last_used; ++i) {
      *dst++ = static_cast<float>(w[i - lo] / total);
    }
  }
  return taps;
}

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

// Separable Lanczos3 over premultiplied pixels, then back to straight alpha.
Image lanczos(const PremultipliedImage& in, const Taps& horizontal, const Taps& vertical, int width,
              int height) {
  PremultipliedImage across;
  across.width = width;
  across.height = in.height;
  across.px.resize(static_cast<std::size_t>(width) * in.height * 4);
  const std::size_t work = static_cast<std::size_t>(width) * in.height * horizontal.stride;
  detail::parallel_rows(in.height, work, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const float* src = in.row(y);
      float* dst = across.row(y);
      for (int o = 0; o < width; ++o, dst += 4) {
        const float* weight =
            horizontal.weights.data() + static_cast<std::size_t>(o) * horizontal.stride;
        const float* p = src + static_cast<std::size_t>(horizontal.first[o]) * 4;
        float acc[4] = {0, 0, 0, 0};
        for (int t = 0; t < horizontal.count[o]; ++t, p += 4) {
          for (int c = 0; c < 4; ++c) {
            acc[c] += weight[t] * p[c];
          }
        }
        std::memcpy(dst, acc, sizeof acc);
      }
    }
  });

  ImageBuffer out(width, height);
  detail::parallel_rows(
      height, static_cast<std::size_t>(width) * height * vertical.stride, [&](int first, int end) {
        std::vector<float> acc(static_cast<std::size_t>(width) * 4);
        for (int o = first; o < end; ++o) {
          std::fill(acc.begin(), acc.end(), 0.0f);
          const float* weight =
              vertical.weights.data() + static_cast<std::size_t>(o) * vertical.stride;
          for (int t = 0; t < vertical.count[o]; ++t) {
            const float* src = across.row(vertical.first[o] + t);
            const float wt = weight[t];
            for (std::size_t i = 0; i < acc.size(); ++i) {
              acc[i] += wt * src[i];
            }
          }
          std::uint8_t* dst = out.row(o);
          for (int x = 0; x < width; ++x, dst += 4) {
            const float* p = &acc[static_cast<std::size_t>(x) * 4];
            const float alpha = std::min(p[3], 255.0f);
            const std::uint8_t a = to_byte(alpha);
            if (a == 0) {
              std::memset(dst, 0, 4);
              continue;
            }
            const float unpremultiply = 255.0f / alpha;
            dst[0] = to_byte(p[0] * unpremultiply);
            dst[1] = to_byte(p[1] * unpremultiply);
            dst[2] = to_byte(p[2] * unpremultiply);
            dst[3] = a;
          }
        }
      });
  return std::move(out).finish();
}

void require_pixels(const Image& src) {
  if (src.empty()) {
    throw std::invalid_argument("the image has no pixels");
  }
}

}  // namespace

namespace detail {

Image resample(const Image& src, int width, int height, std::int64_t limit) {
  require_pixels(src);
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument("a resized image needs at least one pixel on each side");
  }
  // Average whole blocks while the reduction is at least twice the block, so that Lanczos still
  // does the final factor of 2 or more: as sharp as a full Lanczos, at a fraction of the work.
  const int kx = std::max(1, static_cast<int>(static_cast<double>(src.width()) / width / 2));
  const int ky = std::max(1, static_cast<int>(static_cast<double>(src.height()) / height / 2));
  const PremultipliedImage small = shrink_premultiplied(src, kx, ky, limit);
  const Taps horizontal = make_taps(small.width, src.width(), kx, width);
  const Taps vertical = make_taps(small.height, src.height(), ky, height);
  return lanczos(small, horizontal, vertical, width, height);
}

Image paste_centered(const Image& src, Size target, std::int64_t limit) {
  if (src.width() > target.width || src.height() > target.height) {
    throw std::invalid_argument("the image is larger than the canvas it is pasted on");
  }
  ImageBuffer canvas(target.width, target.height, /*zero=*/true);
  const int left = (target.width - src.width()) / 2;
  const int top = (target.height - src.height()) / 2;
  const std::size_t row_bytes = static_cast<std::size_t>(src.width()) * 4;
  for (int y = 0; y < src.height(); ++y) {
    std::uint8_t* dst = canvas.row(top + y) + static_cast<std::size_t>(left) * 4;
    std::memcpy(dst, src.row(y), row_bytes);
    if (limit >= 0) {
      for (int x = 0; x < src.width(); ++x, dst += 4) {
        if (distance_to_white_squared(dst) <= limit) {
          dst[3] = 0;
        }
      }
    }
  }
  return std::move(canvas).finish();
}

}  // namespace detail

Size fitted_size(int w, int h, Size target) {
  if (w <= 0 || h <= 0 || target.width <= 0 || target.height <= 0) {
    throw std::invalid_argument("fitting needs sizes of at least one pixel");
  }
  Size out = target;
  if (static_cast<std::int64_t>(w) * target.height > static_cast<std::int64_t>(h) * target.width) {
    out.height = static_cast<int>(std::lround(static_cast<double>(h) * target.width / w));
  } else {
    out.width = static_cast<int>(std::lround(static_cast<double>(w) * target.height / h));
  }
  out.width = std::clamp(out.width, 1, target.width);
  out.height = std::clamp(out.height, 1, target.height);
  return out;
}

Image resize_lanczos(const Image& src, int width, int height) {
  if (src.width() == width && src.height() == height) {
    return src;
  }
  return detail::resample(src, width, height, detail::NO_WHITE_REMOVAL);
}

Image fit_and_pad(const Image& src, Size target) {
  require_pixels(src);
  const Size fitted = fitted_size(src.width(), src.height(), target);
  const Image scaled = resize_lanczos(src, fitted.width, fitted.height);
  if (fitted == target) {
    return scaled;
  }
  return detail::paste_centered(scaled, target, detail::NO_WHITE_REMOVAL);
}

Size preview_size(int w, int h, int max_size) {
  if (w <= 0 || h <= 0) {
    return Size{std::max(w, 0), std::max(h, 0)};
  }
  const double ratio =
      std::min({static_cast<double>(max_size) / w, static_cast<double>(max_size) / h, 1.0});
  // A very long strip keeps at least one pixel across instead of vanishing.
  return Size{std::max(1, static_cast<int>(w * ratio)), std::max(1, static_cast<int>(h * ratio))};
}

Image fit_within(const Image& src, int max_size) {
  const Size size = preview_size(src.width(), src.height(), max_size);
  return resize_lanczos(src, size.width, size.height);
}

int actual_size_scale(int w, int h) {
  return std::max(w, h) <= 48 ? 8 : 1;
}

Image magnify_nearest(const Image& src, int scale) {
  if (scale < 1) {
    throw std::invalid_argument("the magnification must be at least 1");
  }
  if (scale == 1) {
    return src;
  }
  const std::int64_t width = static_cast<std::int64_t>(src.width()) * scale;
  const std::int64_t height = static_cast<std::int64_t>(src.height()) * scale;
  if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()) {
    throw std::invalid_argument("the magnified image would be too large");
  }
  ImageBuffer out(static_cast<int>(width), static_cast<int>(height));
  const std::size_t out_row_bytes = out.stride();
  for (int y = 0; y < src.height(); ++y) {
    std::uint8_t* first = out.row(y * scale);
    std::uint8_t* dst = first;
    const std::uint8_t* in = src.row(y);
    for (int x = 0; x < src.width(); ++x, in += 4) {
      for (int i = 0; i < scale; ++i, dst += 4) {
        std::memcpy(dst, in, 4);
      }
    }
    for (int i = 1; i < scale; ++i) {
      std::memcpy(out.row(y * scale + i), first, out_row_bytes);
    }
  }
  return std::move(out).finish();
}

}  // namespace glimmora::imaging
