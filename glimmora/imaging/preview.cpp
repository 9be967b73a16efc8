/*
 * Works out preview sizes and makes the pictures, shrunk to fit or magnified by a whole factor.
 * fit_within takes its size from preview_size, so the two agree on the dimensions. The scale from
 * actual_size_scale is one that magnify_nearest accepts.
 */
#include "glimmora/imaging/preview.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "glimmora/imaging/resample.h"

namespace glimmora::imaging {

Size preview_size(int w, int h, int max_size) {
  if (w <= 0 || h <= 0) {
    return Size{std::max(w, 0), std::max(h, 0)};
  }
  // The 1.0 in the minimum rules out enlarging, and both sides are cut to whole pixels: 1024 x 10
  // with max_size 256 gives ratio 0.25 and 256 x 2.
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
  // The products are taken in 64 bits, so an oversized result is caught before the narrowing to
  // int.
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
    // Only the first of the scale rows is built pixel by pixel: at scale 8, source row 2 fills
    // output rows 16 to 23.
    for (int i = 1; i < scale; ++i) {
      std::memcpy(out.row(y * scale + i), first, out_row_bytes);
    }
  }
  return std::move(out).finish();
}

}  // namespace glimmora::imaging
