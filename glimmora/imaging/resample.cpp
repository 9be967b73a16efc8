#include "glimmora/imaging/resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging {

namespace {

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

// Adds pixels `from` to `to` - 1 of row `in` to the premultiplied sums of their blocks of `kx`
// columns: with `kKept` each with its own alpha, else as near-white removal with `limit` leaves it.
template <bool kKept>
void add_to_blocks(const std::uint8_t* in, int from, int to, int kx, std::int64_t limit,
                   std::uint64_t* sums) {
  while (from < to) {
    const int block = from / kx;
    const int stop = std::min(to, (block + 1) * kx);
    std::uint64_t r = 0, g = 0, b = 0, a = 0;
    const std::uint8_t* p_end = in + static_cast<std::size_t>(stop) * 4;
    for (const std::uint8_t* p = in + static_cast<std::size_t>(from) * 4; p < p_end; p += 4) {
      if (kKept ? p[3] != 0 : detail::survives(p, limit)) {
        const unsigned alpha = p[3];
        r += p[0] * alpha;
        g += p[1] * alpha;
        b += p[2] * alpha;
        a += alpha;
      }
    }
    std::uint64_t* sum = sums + static_cast<std::size_t>(block) * 4;
    sum[0] += r;
    sum[1] += g;
    sum[2] += b;
    sum[3] += a;
    from = stop;
  }
}

// Adds row `in` of `w` pixels to the sums of its blocks of kx pixels where `kept` holds pixels
// of row y: between the kept spans as the removal leaves the pixels, within them with their own
// alpha. The sums are whole numbers, so adding a block's pixels in pieces gives what adding them
// at once would. False, adding nothing, when `kept` holds none of the row.
bool add_kept_row(const std::uint8_t* in, int w, int y, int kx, std::int64_t limit,
                  const detail::KeptPixels& kept, std::uint64_t* sums) {
  const auto y_at = static_cast<std::size_t>(y);
  const std::size_t first = kept.row_start[y_at];
  const std::size_t end = kept.row_start[y_at + 1];
  if (first == end) {
    return false;
  }
  int x = 0;
  for (std::size_t s = first; s < end; ++s) {
    add_to_blocks<false>(in, x, kept.spans[s].first, kx, limit, sums);
    add_to_blocks<true>(in, kept.spans[s].first, kept.spans[s].second, kx, limit, sums);
    x = kept.spans[s].second;
  }
  add_to_blocks<false>(in, x, w, kx, limit, sums);
  return true;
}

// Adds row `in` of `w` pixels to the sums of its blocks of kx pixels, the pixels that near-white
// removal with `limit` clears left out. With `kTrackNearWhite`, returns whether any pixel was
// near-white, transparent or not; without, false.
template <bool kTrackNearWhite>
bool add_row(const std::uint8_t* in, int w, int kx, std::int64_t limit, std::uint64_t* sum) {
  bool near_white = false;
  for (int x0 = 0; x0 < w; x0 += kx, sum += 4) {
    const std::uint8_t* p = in + static_cast<std::size_t>(x0) * 4;
    const std::uint8_t* p_end = in + static_cast<std::size_t>(std::min(x0 + kx, w)) * 4;
    std::uint64_t r = 0, g = 0, b = 0, a = 0;
    for (; p < p_end; p += 4) {
      bool keep = false;
      if constexpr (kTrackNearWhite) {
        const bool cleared = detail::distance_to_white_squared(p) <= limit;
        near_white |= cleared;
        keep = p[3] != 0 && !cleared;
      } else {
        keep = detail::survives(p, limit);
      }
      if (keep) {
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
  return near_white;
}

// The blocks' sums over `rows` rows of a row `w` pixels wide divided into premultiplied float
// pixels: each block by the number of pixels it has.
void average_blocks(const std::uint64_t* sum, int w, int kx, int rows, float* out) {
  for (int x0 = 0; x0 < w; x0 += kx, sum += 4, out += 4) {
    const int count = (std::min(x0 + kx, w) - x0) * rows;
    const double colour_scale = 1.0 / (255.0 * count);
    out[0] = static_cast<float>(static_cast<double>(sum[0]) * colour_scale);
    out[1] = static_cast<float>(static_cast<double>(sum[1]) * colour_scale);
    out[2] = static_cast<float>(static_cast<double>(sum[2]) * colour_scale);
    out[3] = static_cast<float>(static_cast<double>(sum[3]) / count);
  }
}

// One row of the block-averaged image: blocks of kx x ky source pixels, each averaged into one
// premultiplied pixel (r·a/255, g·a/255, b·a/255, a as floats on the 0..255 scale). The blocks
// of the last column and row may be partial; they average the pixels they have. Pixels that
// near-white removal with `limit` clears count as transparent. With `kTrackNearWhite`, returns
// whether any pixel read was near-white for `limit`, transparent or not; without, false (the
// plain resample's inner loop then does no more than it needs). The pixels `kept` holds, when
// given, count with their own alpha, near-white or not.
template <bool kTrackNearWhite, class RowAt>
bool shrink_row(int w, int h, RowAt&& row_at, int row, int kx, int ky, std::int64_t limit,
                const detail::KeptPixels* kept, std::vector<std::uint64_t>& sums, float* out) {
  const int y0 = row * ky;
  const int y1 = std::min(y0 + ky, h);
  std::fill(sums.begin(), sums.end(), 0);
  bool near_white = false;
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* in = row_at(y);
    if constexpr (!kTrackNearWhite) {
      if (kept != nullptr && add_kept_row(in, w, y, kx, limit, *kept, sums.data())) {
        continue;
      }
    }
    near_white |= add_row<kTrackNearWhite>(in, w, kx, limit, sums.data());
  }
  average_blocks(sums.data(), w, kx, y1 - y0, out);
  return near_white;
}

void lanczos_row(const float* in, const Taps& taps, int width, float* out) {
  for (int o = 0; o < width; ++o, out += 4) {
    const float* weight = taps.weights.data() + static_cast<std::size_t>(o) * taps.stride;
    const float* p = in + static_cast<std::size_t>(taps.first[o]) * 4;
    float acc[4] = {0, 0, 0, 0};
    for (int t = 0; t < taps.count[o]; ++t, p += 4) {
      for (int c = 0; c < 4; ++c) {
        acc[c] += weight[t] * p[c];
      }
    }
    std::memcpy(out, acc, sizeof acc);
  }
}

// acc += weight x row over `width` RGBA pixels. The rows never overlap, and each pixel's four
// channels are one step, so that the compiler turns the loop into vector instructions; the sums
// are the same as channel by channel.
void add_weighted_row(float* __restrict acc, const float* __restrict row, float weight, int width) {
  for (int x = 0; x < width; ++x, acc += 4, row += 4) {
    acc[0] += weight * row[0];
    acc[1] += weight * row[1];
    acc[2] += weight * row[2];
    acc[3] += weight * row[3];
  }
}

void unpremultiply_row(const float* in, int width, std::uint8_t* out) {
  for (int x = 0; x < width; ++x, in += 4, out += 4) {
    const float alpha = std::min(in[3], 255.0f);
    const std::uint8_t a = to_byte(alpha);
    if (a == 0) {
      std::memset(out, 0, 4);
      continue;
    }
    const float unpremultiply = 255.0f / alpha;
    out[0] = to_byte(in[0] * unpremultiply);
    out[1] = to_byte(in[1] * unpremultiply);
    out[2] = to_byte(in[2] * unpremultiply);
    out[3] = a;
  }
}

}  // namespace

namespace detail {

namespace {

// The resample of a src_width x src_height picture whose rows each thread reads through the
// callable that make_reader() returns; with `stop_at_near_white`, nothing once a near-white pixel
// has been read.
template <class MakeReader>
std::optional<Image> resample_rows(int src_width, int src_height, MakeReader&& make_reader,
                                   int width, int height, std::int64_t limit,
                                   bool stop_at_near_white, const KeptPixels* kept = nullptr) {
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument("a resized image needs at least one pixel on each side");
  }
  // Average whole blocks while the reduction is at least twice the block, so that Lanczos still
  // does the final factor of 2 or more: as sharp as a full Lanczos, at a fraction of the work.
  const int kx = std::max(1, static_cast<int>(static_cast<double>(src_width) / width / 2));
  const int ky = std::max(1, static_cast<int>(static_cast<double>(src_height) / height / 2));
  const int small_width = (src_width + kx - 1) / kx;
  const int small_height = (src_height + ky - 1) / ky;
  const Taps horizontal = make_taps(small_width, src_width, kx, width);
  const Taps vertical = make_taps(small_height, src_height, ky, height);
  const std::size_t src_bytes = static_cast<std::size_t>(src_width) * src_height * 4;

  // Streams: each output row needs a few block-averaged, horizontally filtered rows, kept in a
  // small ring, so no full-size intermediate image is ever allocated.
  ImageBuffer out(width, height);
  std::atomic<bool> near_white{false};
  const std::size_t row_floats = static_cast<std::size_t>(width) * 4;
  detail::parallel_rows(height, src_bytes, [&](int first, int end) {
    auto row_at = make_reader();
    const int ring_rows = vertical.stride;
    std::vector<float> ring(ring_rows * row_floats);
    std::vector<int> ring_holds(ring_rows, -1);
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(small_width) * 4);
    std::vector<float> small_row(static_cast<std::size_t>(small_width) * 4);
    std::vector<float> acc(row_floats);
    for (int o = first; o < end; ++o) {
      if (stop_at_near_white && near_white.load(std::memory_order_relaxed)) {
        return;
      }
      std::fill(acc.begin(), acc.end(), 0.0f);
      const float* weight = vertical.weights.data() + static_cast<std::size_t>(o) * vertical.stride;
      for (int t = 0; t < vertical.count[o]; ++t) {
        const int row = vertical.first[o] + t;
        const int slot = row % ring_rows;
        float* filtered = ring.data() + slot * row_floats;
        if (ring_holds[slot] != row) {
          const bool read_near_white =
              stop_at_near_white ? shrink_row<true>(src_width, src_height, row_at, row, kx, ky,
                                                    limit, nullptr, sums, small_row.data())
                                 : shrink_row<false>(src_width, src_height, row_at, row, kx, ky,
                                                     limit, kept, sums, small_row.data());
          if (read_near_white) {
            near_white.store(true, std::memory_order_relaxed);
          }
          lanczos_row(small_row.data(), horizontal, width, filtered);
          ring_holds[slot] = row;
        }
        add_weighted_row(acc.data(), filtered, weight[t], width);
      }
      unpremultiply_row(acc.data(), width, out.row(o));
    }
  });
  if (stop_at_near_white && near_white.load()) {
    return std::nullopt;
  }
  return std::move(out).finish();
}

}  // namespace

namespace {

// Reads the rows of an image as they are.
auto image_rows(const Image& src) {
  detail::require_pixels(src);
  return [&src] { return [&src](int y) { return src.row(y); }; };
}

}  // namespace

Image resample(const Image& src, int width, int height, std::int64_t limit) {
  return *resample_rows(src.width(), src.height(), image_rows(src), width, height, limit, false);
}

Image resample(const Image& src, int width, int height, std::int64_t limit,
               const KeptPixels& kept) {
  return *resample_rows(src.width(), src.height(), image_rows(src), width, height, limit, false,
                        &kept);
}

bool KeptPixels::holds(int x, int y) const {
  if (y < 0 || static_cast<std::size_t>(y) + 1 >= row_start.size()) {
    return false;
  }
  const auto first = spans.begin() + static_cast<std::ptrdiff_t>(row_start[y]);
  const auto end = spans.begin() + static_cast<std::ptrdiff_t>(row_start[y + 1]);
  // The first span that ends after x; x is kept when that span starts at or before it.
  const auto span =
      std::partition_point(first, end, [x](const std::pair<int, int>& s) { return s.second <= x; });
  return span != end && span->first <= x;
}

KeptPixels KeptPixels::within(const Box& box) const {
  KeptPixels out;
  out.row_start.reserve(static_cast<std::size_t>(box.height()) + 1);
  for (int y = box.top; y < box.bottom; ++y) {
    out.row_start.push_back(out.spans.size());
    if (static_cast<std::size_t>(y) + 1 >= row_start.size()) {
      continue;
    }
    for (std::size_t s = row_start[y]; s < row_start[y + 1]; ++s) {
      const int left = std::max(spans[s].first, box.left);
      const int right = std::min(spans[s].second, box.right);
      if (left < right) {
        out.spans.emplace_back(left - box.left, right - box.left);
      }
    }
  }
  out.row_start.push_back(out.spans.size());
  return out;
}

std::optional<Image> resample_without_near_white(const Image& src, int width, int height,
                                                 std::int64_t limit) {
  return resample_rows(src.width(), src.height(), image_rows(src), width, height, limit, true);
}

Image resample(const RowSource& src, int width, int height) {
  if (src.width() <= 0 || src.height() <= 0) {
    throw std::invalid_argument("the image has no pixels");
  }
  auto make_reader = [&src] {
    return [reader = std::shared_ptr<RowSource::Reader>(src.reader())](int y) {
      return reader->row(y);
    };
  };
  return *resample_rows(src.width(), src.height(), make_reader, width, height, NO_WHITE_REMOVAL,
                        false);
}

}  // namespace detail

Image resize_lanczos(const Image& src, int width, int height) {
  if (src.width() == width && src.height() == height) {
    return src;
  }
  return detail::resample(src, width, height, detail::NO_WHITE_REMOVAL);
}

}  // namespace glimmora::imaging
