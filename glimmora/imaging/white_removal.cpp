#include "glimmora/imaging/white_removal.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "glimmora/imaging/pixel_ops.h"

namespace glimmora::imaging {

namespace detail {

std::int64_t white_limit(std::optional<double> tolerance) {
  const double t = tolerance.value_or(WHITE_TOLERANCE);
  const double squared = t * t;
  constexpr std::int64_t kFarthest = 3 * 255 * 255;  // black
  if (std::isnan(squared)) {
    return NO_WHITE_REMOVAL;
  }
  if (squared >= static_cast<double>(kFarthest)) {
    return kFarthest;
  }
  return static_cast<std::int64_t>(std::floor(squared));
}

std::optional<Box> surviving_box(const Image& src, std::int64_t limit) {
  const int w = src.width();
  std::mutex merge;
  Box found{w, src.height(), 0, 0};
  bool any = false;
  const std::size_t bytes = static_cast<std::size_t>(w) * src.height() * 4;
  parallel_rows(src.height(), bytes, [&](int first, int end) {
    // Once a row has shown content at columns left..right-1, later rows only need to look
    // outside that span, which skips most of a picture whose content fills its frame.
    int left = w;
    int right = 0;
    int top = -1;
    int bottom = -1;
    for (int y = first; y < end; ++y) {
      const std::uint8_t* row = src.row(y);
      bool row_has = false;
      for (int x = 0; x < left; ++x) {
        if (survives(row + static_cast<std::size_t>(x) * 4, limit)) {
          left = x;
          right = std::max(right, x + 1);
          row_has = true;
          break;
        }
      }
      // Columns before `left` are known now; without a hit there they need no second look.
      const int stop = row_has ? right : std::max(right, left);
      for (int x = w - 1; x >= stop; --x) {
        if (survives(row + static_cast<std::size_t>(x) * 4, limit)) {
          right = x + 1;
          row_has = true;
          break;
        }
      }
      if (!row_has && left < right) {
        // The span already holds content; the row counts for top/bottom only if it has some.
        for (int x = left; x < right; ++x) {
          if (survives(row + static_cast<std::size_t>(x) * 4, limit)) {
            row_has = true;
            break;
          }
        }
      }
      if (row_has) {
        if (top < 0) {
          top = y;
        }
        bottom = y + 1;
      }
    }
    if (top >= 0) {
      std::lock_guard lock(merge);
      any = true;
      found.left = std::min(found.left, left);
      found.right = std::max(found.right, right);
      found.top = std::min(found.top, top);
      found.bottom = std::max(found.bottom, bottom);
    }
  });
  if (!any) {
    return std::nullopt;
  }
  return found;
}

}  // namespace detail

Image remove_white_background(const Image& src, std::optional<double> tolerance) {
  const std::int64_t limit = detail::white_limit(tolerance);
  const int w = src.width();
  ImageBuffer out(w, src.height());
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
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
