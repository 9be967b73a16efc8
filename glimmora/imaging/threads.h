// How many threads the work on one image may use: libvips' own pool and our row splits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace glimmora::imaging {

// Sets the budget (at least 1). A program that works on several images at once gives each a
// share of the cores, so that the images' own threads do not oversubscribe them.
void set_threads_per_image(int threads);

// The budget: the number of cores until set_threads_per_image is called.
[[nodiscard]] int threads_per_image();

// Runs job(0) ... job(count - 1) on up to threads_per_image() threads, each thread taking the
// next job not yet started, so that jobs listed longest first finish close together. Rethrows
// the first exception a job throws once all threads are done.
void run_jobs(std::size_t count, const std::function<void(std::size_t)>& job);

namespace detail {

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

}  // namespace detail

}  // namespace glimmora::imaging
