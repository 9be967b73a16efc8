// How many threads the work on one image may use: libvips' own pool and our row splits.
#pragma once

namespace glimmora::imaging {

// Sets the budget (at least 1). A program that works on several images at once gives each a
// share of the cores, so that the images' own threads do not oversubscribe them.
void set_threads_per_image(int threads);

// The budget: the number of cores until set_threads_per_image is called.
[[nodiscard]] int threads_per_image();

}  // namespace glimmora::imaging
