/*
 * Each transform fills a new buffer with unchanged 4-byte pixels from the source. Threads get
 * separate ranges of destination rows, so their writes never overlap, and the buffer becomes an
 * Image once they have joined.
 */
#include "glimmora/imaging/transform.h"

#include <algorithm>
#include <cstring>

#include "glimmora/imaging/image.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging {

namespace {

// Tiles keep both the rows read and the rows written of a quarter turn in cache.
constexpr int kTile = 64;

}  // namespace

Image rotate_90_clockwise(const Image& src) {
  const int w = src.width();
  const int h = src.height();
  ImageBuffer out(h, w);
  // Destination (x, y) comes from source (y, h - 1 - x).
  detail::parallel_rows((w + kTile - 1) / kTile, detail::byte_count(src), [&](int first, int end) {
    // The range counts bands of kTile destination rows, not rows. With w = 100 there are (100 +
    // 63) / 64 = 2 bands, and the min ends the second at row 100 instead of 128.
    for (int ty = first * kTile; ty < std::min(end * kTile, w); ty += kTile) {
      for (int tx = 0; tx < h; tx += kTile) {
        const int y_end = std::min(ty + kTile, w);
        const int x_end = std::min(tx + kTile, h);
        for (int y = ty; y < y_end; ++y) {
          std::uint8_t* dst = out.row(y) + static_cast<std::size_t>(tx) * 4;
          for (int x = tx; x < x_end; ++x, dst += 4) {
            // With h = 3, x = 0, 1, 2 read source rows 2, 1, 0 of column y.
            std::memcpy(dst, src.pixel(y, h - 1 - x), 4);
          }
        }
      }
    }
  });
  return std::move(out).finish();
}

Image mirror_left_right(const Image& src) {
  const int w = src.width();
  ImageBuffer out(w, src.height());
  detail::parallel_rows(src.height(), detail::byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const std::uint8_t* in = src.row(y);
      std::uint8_t* dst = out.row(y);
      for (int x = 0; x < w; ++x) {
        // Reverses whole pixels, not bytes, which keeps the channel order; with w = 5, x = 0 takes
        // pixel 4.
        std::memcpy(dst + static_cast<std::size_t>(x) * 4,
                    in + static_cast<std::size_t>(w - 1 - x) * 4, 4);
      }
    }
  });
  return std::move(out).finish();
}

Image mirror_top_bottom(const Image& src) {
  const int h = src.height();
  const std::size_t row_bytes = static_cast<std::size_t>(src.width()) * 4;
  ImageBuffer out(src.width(), h);
  detail::parallel_rows(h, detail::byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      // With h = 4, row 0 takes source row 3.
      std::memcpy(out.row(y), src.row(h - 1 - y), row_bytes);
    }
  });
  return std::move(out).finish();
}

}  // namespace glimmora::imaging
