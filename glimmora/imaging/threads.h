// How many threads the work on one image may use: libvips' own pool and our row splits.
#pragma once

#include <cstddef>
#include <functional>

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

}  // namespace glimmora::imaging
