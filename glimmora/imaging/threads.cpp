#include "glimmora/imaging/threads.h"

#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <thread>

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

}  // namespace glimmora::imaging
