/*
 * Clears the alpha of near-white pixels and finds the box around what stays visible. white_limit
 * turns the tolerance into one whole-number limit on squared distances, which both the removal and
 * surviving_box take. content_box is the same scan with near-white removal switched off, and
 * trim_to_content cuts the image to its result.
 */
#include "glimmora/imaging/white_removal.h"

#include <cmath>
#include <cstring>

#include "glimmora/imaging/box_scan.h"
#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging {

namespace detail {

std::int64_t white_limit(std::optional<double> tolerance) {
  const double t = tolerance.value_or(WHITE_TOLERANCE);
  // The default tolerance of 42 gives a limit of 42 * 42 = 1764.
  return whole_squared_limit(t * t);
}

std::optional<Box> surviving_box(const Image& src, std::int64_t limit) {
  return visible_box(src.width(), src.height(), byte_count(src), [&src, limit] {
    return [&src, limit](int x, int y) {
      return survives(src.row(y) + static_cast<std::size_t>(x) * 4, limit);
    };
  });
}

}  // namespace detail

Image remove_white_background(const Image& src, std::optional<double> tolerance) {
  const std::int64_t limit = detail::white_limit(tolerance);
  const int w = src.width();
  ImageBuffer out(w, src.height());
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
  // Each call writes only rows first to end - 1 of the output, so bands share no written pixel.
  detail::parallel_rows(src.height(), row_bytes * src.height(), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* dst = out.row(y);
      std::memcpy(dst, src.row(y), row_bytes);
      for (int x = 0; x < w; ++x, dst += 4) {
        if (detail::distance_to_white_squared(dst) <= limit) {
          dst[3] = 0;
        }
      }
    }
  });
  return std::move(out).finish();
}

std::optional<Box> content_box(const Image& src) {
  return detail::surviving_box(src, detail::NO_WHITE_REMOVAL);
}

Image trim_to_content(const Image& src) {
  const std::optional<Box> box = content_box(src);
  return box ? src.view(*box) : src;
}

}  // namespace glimmora::imaging
