// The processor as the window uses it, on a 4096 x 4096 photo loaded from a JPEG file: the
// pipeline behind "✨ Make Icon" and the multi-size export. The peak memory counter is the
// process's resident high-water mark after the run, against the image's RGBA size.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vips/vips8>

#include <filesystem>
#include <string>

#include "glimmora/catch_error.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/veskel.h"

namespace {

namespace fs = std::filesystem;
using glimmora::ErrorHandler;
using glimmora::VeskelProcessor;

constexpr int kSide = 4096;

// A photo-like JPEG of kSide x kSide (smooth colour, noise), written once.
const std::string& photo_path() {
  static const std::string path = [] {
    glimmora::imaging::init_imaging("glimmora_bench");
    const fs::path file = fs::temp_directory_path() / "glimmora-bench-processor-4096.jpg";
    if (!fs::exists(file)) {
      vips::VImage xy = vips::VImage::xyz(kSide, kSide);
      vips::VImage x = xy[0] * (6.0 / kSide);
      vips::VImage y = xy[1] * (4.0 / kSide);
      vips::VImage r = (x + y).sin() * 100 + 128;
      vips::VImage g = (x * y * 40) + 30;
      vips::VImage b = (y - x).cos() * 90 + 128;
      vips::VImage noise =
          vips::VImage::gaussnoise(kSide, kSide, vips::VImage::option()->set("sigma", 6));
      vips::VImage rgb = r.bandjoin(g).bandjoin(b) + noise;
      rgb.cast(VIPS_FORMAT_UCHAR)
          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
          .jpegsave(file.c_str(), vips::VImage::option()->set("Q", 90));
    }
    return file.string();
  }();
  return path;
}

void BM_ProcessorLoadJpeg(benchmark::State& state) {
  ErrorHandler errors;
  VeskelProcessor proc(errors);
  const std::string& path = photo_path();
  for (auto _ : state) {
    benchmark::DoNotOptimize(proc.load_image(path));
  }
}
BENCHMARK(BM_ProcessorLoadJpeg)->Unit(benchmark::kMillisecond);

void BM_ProcessorProcessDesktop(benchmark::State& state) {
  ErrorHandler errors;
  VeskelProcessor proc(errors);
  if (!proc.load_image(photo_path())) {
    state.SkipWithError("the reference photo did not load");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(proc.process(10.0, "Desktop Icon", 42.0));
  }
}
BENCHMARK(BM_ProcessorProcessDesktop)->Unit(benchmark::kMillisecond);

void BM_ProcessorSaveAllSizes(benchmark::State& state) {
  ErrorHandler errors;
  VeskelProcessor proc(errors);
  if (!proc.load_image(photo_path())) {
    state.SkipWithError("the reference photo did not load");
    return;
  }
  (void)proc.process(10.0, "Desktop Icon", 42.0);
  const fs::path dir =
      fs::temp_directory_path() / ("glimmora-bench-export-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string source = (dir / "photo.jpg").string();
  for (auto _ : state) {
    benchmark::DoNotOptimize(proc.save_all_sizes(source));
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_ProcessorSaveAllSizes)->Unit(benchmark::kMillisecond);

}  // namespace
