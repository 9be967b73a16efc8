// The processor as the window uses it, on the 4096 x 4096 reference photo loaded from its JPEG
// file: the load, the pipeline behind "✨ Make Icon" and the multi-size export.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/reference_photo.h"
#include "glimmora/catch_error.h"
#include "glimmora/veskel.h"

namespace {

namespace fs = std::filesystem;
using glimmora::ErrorHandler;
using glimmora::SizeMode;
using glimmora::VeskelProcessor;
using glimmora::bench::reference_photo_file;

void BM_ProcessorLoadJpeg(benchmark::State& state) {
  ErrorHandler errors;
  VeskelProcessor proc(errors);
  // Fetched before the loop, so that providing the JPEG file is not part of the timed load.
  const std::string& path = reference_photo_file("jpg");
  for (auto _ : state) {
    // One processor serves every iteration, so each load after the first happens with a picture
    // already loaded.
    benchmark::DoNotOptimize(proc.load_image(path));
  }
}
BENCHMARK(BM_ProcessorLoadJpeg)->Unit(benchmark::kMillisecond);

void BM_ProcessorProcessDesktop(benchmark::State& state) {
  ErrorHandler errors;
  VeskelProcessor proc(errors);
  // The load stays outside the loop, so only the make is timed. After SkipWithError the function
  // must return without entering the loop.
  if (!proc.load_image(reference_photo_file("jpg"))) {
    state.SkipWithError("the reference photo did not load");
    return;
  }
  for (auto _ : state) {
    // Crop and tolerance match the desktop_crop10_tol42 case of the imaging benchmarks.
    benchmark::DoNotOptimize(proc.process(10.0, SizeMode::desktop_icon, 42.0));
  }
}
BENCHMARK(BM_ProcessorProcessDesktop)->Unit(benchmark::kMillisecond);

void BM_ProcessorSaveAllSizes(benchmark::State& state) {
  ErrorHandler errors;
  VeskelProcessor proc(errors);
  if (!proc.load_image(reference_photo_file("jpg"))) {
    state.SkipWithError("the reference photo did not load");
    return;
  }
  (void)proc.process(10.0, SizeMode::desktop_icon, 42.0);
  const fs::path dir =
      fs::temp_directory_path() / ("glimmora-bench-export-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Only a path handed to the export; this function creates the folder but no photo.jpg in it.
  const std::string source = (dir / "photo.jpg").string();
  for (auto _ : state) {
    benchmark::DoNotOptimize(proc.save_all_sizes(source));
  }
  // Removed once, after the loop, so that deleting the folder is not timed; the iterations all
  // share it.
  fs::remove_all(dir);
}
BENCHMARK(BM_ProcessorSaveAllSizes)->Unit(benchmark::kMillisecond);

}  // namespace
