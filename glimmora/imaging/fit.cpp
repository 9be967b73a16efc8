/*
 * Scales a picture to fit a target size and centres it on a transparent canvas. fit_and_pad takes
 * the size from fitted_size, resamples to it, and calls paste_centered only when the result leaves
 * part of the target free. paste_centered can also clear near-white pixels as it copies.
 */
#include "glimmora/imaging/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/resample.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging {

namespace detail {

Image paste_centered(const Image& src, Size target, std::int64_t limit) {
  if (src.width() > target.width || src.height() > target.height) {
    throw std::invalid_argument("the image is larger than the canvas it is pasted on");
  }
  // A canvas the picture covers whole needs no clearing first.
  const bool covers = src.width() == target.width && src.height() == target.height;
  ImageBuffer canvas(target.width, target.height,
                     covers ? BufferStart::uninitialised : BufferStart::transparent);
  // An odd remainder goes to the right and bottom: 7 rows on a canvas of 16 leave 4 above and 5
  // below.
  const int left = (target.width - src.width()) / 2;
  const int top = (target.height - src.height()) / 2;
  const std::size_t row_bytes = static_cast<std::size_t>(src.width()) * 4;
  // Each source row has its own canvas row, so the threads never write the same bytes.
  parallel_rows(src.height(), byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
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
  });
  return std::move(canvas).finish();
}

}  // namespace detail

Size fitted_size(int w, int h, Size target) {
  if (w <= 0 || h <= 0 || target.width <= 0 || target.height <= 0) {
    throw std::invalid_argument("fitting needs sizes of at least one pixel");
  }
  Size out = target;
  // Compares the aspect ratios by cross products, in 64 bits so that they do not overflow int. For
  // 1000 x 500 into 256 x 256, 256000 > 128000: the width stays 256 and the height becomes 128.
  if (static_cast<std::int64_t>(w) * target.height > static_cast<std::int64_t>(h) * target.width) {
    out.height = static_cast<int>(std::lround(static_cast<double>(h) * target.width / w));
  } else {
    out.width = static_cast<int>(std::lround(static_cast<double>(w) * target.height / h));
  }
  // Rounding can give 0: 1000 x 1 into 16 x 16 has a height of 0.016, raised here to 1.
  out.width = std::clamp(out.width, 1, target.width);
  out.height = std::clamp(out.height, 1, target.height);
  return out;
}

Image fit_and_pad(const Image& src, Size target) {
  detail::require_pixels(src);
  const Size fitted = fitted_size(src.width(), src.height(), target);
  const Image scaled = resize_lanczos(src, fitted.width, fitted.height);
  if (fitted == target) {
    return scaled;
  }
  return detail::paste_centered(scaled, target, detail::NO_WHITE_REMOVAL);
}

}  // namespace glimmora::imaging
