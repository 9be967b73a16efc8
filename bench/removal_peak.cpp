// The removal's peak memory per decoded pixel: for each option pair, the largest amount of heap
// that make_icon holds at once beyond what was held before it started, divided by the picture's
// pixels. Every allocation of the program passes through the counting operator new below, so the
// figure does not depend on the allocator's habits or on what else runs on the machine.
//   build/bench/glimmora_removal_peak [side]    (side defaults to 4096)
// Exits with 1 when a make needs more than imaging::removal_bytes_per_pixel says for its options.
// Pictures: uniform noise, light noise (most pixels near-white, each beside darker ones: a rim
// everywhere), and the benchmarks' reference photo; each made as a desktop icon and at its own
// size.
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "bench/reference_photo.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/removal_budget.h"
#include "glimmora/imaging/removal_options.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  const std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void* p) {
  if (p != nullptr) {
    g_live.fetch_sub(malloc_usable_size(p));
    std::free(p);
  }
}

}  // namespace

void* operator new(std::size_t n) {
  return counted(n);
}
void* operator new[](std::size_t n) {
  return counted(n);
}
void operator delete(void* p) noexcept {
  uncounted(p);
}
void operator delete[](void* p) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  uncounted(p);
}

namespace {

using namespace glimmora;

// Each pixel's channels uniform in [low, 255], opaque; the same pixels in every run.
imaging::Image noise(int side, int low) {
  imaging::ImageBuffer buffer(side, side);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> channel(low, 255);
  for (int y = 0; y < side; ++y) {
    std::uint8_t* row = buffer.row(y);
    for (int x = 0; x < side; ++x) {
      for (int c = 0; c < 3; ++c) {
        row[x * 4 + c] = static_cast<std::uint8_t>(channel(random));
      }
      row[x * 4 + 3] = 255;
    }
  }
  return std::move(buffer).finish();
}

// The bytes make_icon holds at its peak beyond those held before, per pixel of `picture`.
double peak_per_pixel(const imaging::Image& picture, imaging::SizeMode mode,
                      imaging::RemovalOptions options) {
  imaging::IconSettings settings(0.0, mode, std::nullopt, options);
  const std::size_t before = g_live.load();
  g_peak.store(before);
  {
    const imaging::Image icon = imaging::make_icon(picture, settings);
    (void)icon;
  }
  return static_cast<double>(g_peak.load() - before) /
         (static_cast<double>(picture.width()) * picture.height());
}

}  // namespace

int main(int argc, char** argv) {
  const int side = argc > 1 ? std::atoi(argv[1]) : bench::kReferenceSide;
  if (side <= 0) {
    std::fprintf(stderr, "usage: %s [side]\n", argv[0]);
    return 2;
  }
  const imaging::RemovalOptions kOptions[] = {
      {imaging::Background::all, imaging::Edges::hard},
      {imaging::Background::border, imaging::Edges::hard},
      {imaging::Background::all, imaging::Edges::smooth},
      {imaging::Background::border, imaging::Edges::smooth}};
  struct Picture {
    const char* name;
    imaging::Image image;
  };
  const Picture pictures[] = {
      {"noise", noise(side, 0)},
      {"light noise", noise(side, 200)},
      {"photo", side == bench::kReferenceSide ? bench::reference_photo() : noise(side, 128)}};
  std::printf(
      "bytes per decoded pixel at the peak of a make, %d x %d (budget: what\n"
      "imaging::removal_bytes_per_pixel says for the options)\n",
      side, side);
  std::printf("%-12s %-14s %10s %10s %8s\n", "picture", "options", "icon", "unchanged", "budget");
  double worst = 0;
  bool over = false;
  for (const Picture& picture : pictures) {
    for (const imaging::RemovalOptions& options : kOptions) {
      const double icon = peak_per_pixel(picture.image, imaging::SizeMode::desktop_icon, options);
      const double whole = peak_per_pixel(picture.image, imaging::SizeMode::unchanged, options);
      worst = std::max({worst, icon, whole});
      over = over || std::max(icon, whole) > imaging::removal_bytes_per_pixel(options);
      const std::string name = std::string(imaging::to_string(options.background)) + "/" +
                               std::string(imaging::to_string(options.edges));
      std::printf("%-12s %-14s %10.2f %10.2f %8.0f\n", picture.name, name.c_str(), icon, whole,
                  imaging::removal_bytes_per_pixel(options));
    }
  }
  std::printf("worst %.2f bytes a pixel%s\n", worst,
              over ? "; a make needed more than its budget" : "");
  return over ? 1 : 0;
}
