// Small pixel helpers shared by the white removal, the resampler, the fit and the transforms.
// Internal to imaging/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "glimmora/imaging/image.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging::detail {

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

inline std::size_t byte_count(const Image& img) {
  return static_cast<std::size_t>(img.width()) * img.height() * 4;
}

inline void require_pixels(const Image& src) {
  if (src.empty()) {
    throw std::invalid_argument("the image has no pixels");
  }
}

// Runs body(first_row, end_row) over [0, rows), split across a few threads when `bytes` of
// pixels make it worth the thread start-up.
template <class Body>
void parallel_rows(int rows, std::size_t bytes, Body&& body) {
  constexpr std::size_t kMinBytesPerThread = std::size_t{4} << 20;
  const auto budget = static_cast<std::size_t>(threads_per_image());
  const int threads = static_cast<int>(
      std::min<std::size_t>({budget, 4, std::max<std::size_t>(1, bytes / kMinBytesPerThread),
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
