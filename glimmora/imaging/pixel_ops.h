// Pixel loops shared by the white removal, the fit and the icon pipeline. Internal to imaging/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging::detail {

// The largest squared distance to white that counts as near-white for `tolerance` (none means
// WHITE_TOLERANCE); -1 when no pixel is near-white. Distances are whole numbers, so comparing
// them with this integer gives the same answer as comparing with tolerance² as a double.
[[nodiscard]] std::int64_t white_limit(std::optional<double> tolerance);

// No pixel counts as near-white: the premultiplied resize of an image as it is.
inline constexpr std::int64_t NO_WHITE_REMOVAL = -1;

inline int distance_to_white_squared(const std::uint8_t* px) {
  const int dr = 255 - px[0];
  const int dg = 255 - px[1];
  const int db = 255 - px[2];
  return dr * dr + dg * dg + db * db;
}

// A pixel that stays visible after near-white removal with `limit`.
inline bool survives(const std::uint8_t* px, std::int64_t limit) {
  return px[3] != 0 && distance_to_white_squared(px) > limit;
}

// The content box of `src` as it would be after near-white removal with `limit`, without
// writing any pixel; none when no pixel survives.
[[nodiscard]] std::optional<Box> surviving_box(const Image& src, std::int64_t limit);

// `src` resized to exactly width x height with Lanczos3 on premultiplied alpha, treating the
// pixels that near-white removal with `limit` would clear as transparent. Large reductions first
// average whole blocks of pixels (premultiplied) so that the Lanczos step works on a small image.
[[nodiscard]] Image resample(const Image& src, int width, int height, std::int64_t limit);

// `src` copied onto a transparent canvas of `target` at ((tw - w) / 2, (th - h) / 2); pixels that
// near-white removal with `limit` clears get alpha 0, their colour kept.
[[nodiscard]] Image paste_centered(const Image& src, Size target, std::int64_t limit);

// Runs body(first_row, end_row) over [0, rows), split across a few threads when `bytes` of
// pixels make it worth the thread start-up.
template <class Body>
void parallel_rows(int rows, std::size_t bytes, Body&& body) {
  constexpr std::size_t kMinBytesPerThread = std::size_t{4} << 20;
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const int threads = static_cast<int>(
      std::min<std::size_t>({hw, 4, std::max<std::size_t>(1, bytes / kMinBytesPerThread),
                             static_cast<std::size_t>(std::max(rows, 1))}));
  if (threads <= 1) {
    body(0, rows);
    return;
  }
  auto first_row = [rows, threads](int t) {
    return static_cast<int>(static_cast<std::int64_t>(rows) * t / threads);
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  int started = 1;
  try {
    for (; started < threads; ++started) {
      pool.emplace_back(
          [&body, a = first_row(started), b = first_row(started + 1)] { body(a, b); });
    }
  } catch (...) {
    // No more threads to be had: the rows left over are done on this one.
  }
  body(0, first_row(1));
  if (started < threads) {
    body(first_row(started), rows);
  }
  for (auto& th : pool) {
    th.join();
  }
}

}  // namespace glimmora::imaging::detail
