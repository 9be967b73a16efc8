/*
 * Keeps one process-wide thread budget, which is also passed to libvips, and shares jobs out
 * through an atomic counter. The calling thread works through the jobs beside the threads it
 * starts.
 */
#include "glimmora/imaging/threads.h"

#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "glimmora/imaging/decode.h"

namespace glimmora::imaging {

namespace {

std::atomic<int> budget{0};  // 0: not set

}  // namespace

void set_threads_per_image(int threads) {
  threads = std::max(1, threads);
  init_imaging(nullptr);
  vips_concurrency_set(threads);
  budget = threads;
}

int threads_per_image() {
  const int set = budget.load();
  return set > 0 ? set : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void run_jobs(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto work = [&] {
    // A job that throws does not stop the rest: its thread goes on to the next index, and later
    // exceptions are dropped.
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        job(i);
      } catch (...) {
        const std::lock_guard lock(failure_lock);
        if (!failure) {
          failure = std::current_exception();
        }
      }
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(static_cast<std::size_t>(threads_per_image()), count);
  std::vector<std::thread> pool;
  // Counts from 1 because the caller is a worker too: budget 4 and 10 jobs start three threads.
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (...) {
      break;  // no more threads to be had: the ones running take the jobs left
    }
  }
  work();
  // The workers hold references to this function's locals, so all must end before it returns or
  // reads failure without the lock.
  for (std::thread& thread : pool) {
    thread.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace glimmora::imaging
