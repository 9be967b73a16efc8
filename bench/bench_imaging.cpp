// The imaging core on the reference input, the 4096 x 4096 photo-like picture of
// reference_photo.h, in memory and decoded from its JPEG, PNG and WebP files.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/reference_photo.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/preview.h"
#include "glimmora/imaging/transform.h"

namespace {

using namespace glimmora::imaging;
using glimmora::bench::reference_photo;
using glimmora::bench::reference_photo_file;

void BM_Decode(benchmark::State& state, const std::string& format) {
  const std::string& path = reference_photo_file(format);
  for (auto _ : state) {
    const Image img = decode_file(path);
    benchmark::DoNotOptimize(img.row(0));
  }
}
BENCHMARK_CAPTURE(BM_Decode, jpeg, std::string("jpg"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, png, std::string("png"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, webp, std::string("webp"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The live preview's pixels: the working image fitted into 620 x 620.
void BM_PreviewFitWithin620(benchmark::State& state) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    const Image preview = fit_within(img, 620);
    benchmark::DoNotOptimize(preview.row(0));
  }
}
BENCHMARK(BM_PreviewFitWithin620)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeIcon(benchmark::State& state, SizeMode mode) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    const Image icon = make_icon(img, IconSettings{10.0, mode, 42.0});
    benchmark::DoNotOptimize(icon.row(0));
  }
}
BENCHMARK_CAPTURE(BM_MakeIcon, desktop_crop10_tol42, SizeMode::desktop_icon)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MakeIcon, tooltip_crop10_tol42, SizeMode::tooltip_icon)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MakeIcon, unchanged_crop10_tol42, SizeMode::unchanged)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The Desktop Icon with each of the removal options; the target is both on within 1.5 times
// both off (desktop_crop10_tol42 above). After the crop of 10 % the photo holds no near-white
// pixel; with no crop its white border (5 % on each side) is background to remove, and
// both_off_crop0 is the yardstick for those.
void BM_MakeDesktopIconWithRemoval(benchmark::State& state, RemovalOptions removal, double crop) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    const Image icon = make_icon(img, IconSettings{crop, SizeMode::desktop_icon, 42.0, removal});
    benchmark::DoNotOptimize(icon.row(0));
  }
}
BENCHMARK_CAPTURE(BM_MakeDesktopIconWithRemoval, keep_inner_white,
                  RemovalOptions{Background::border, Edges::hard}, 10.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MakeDesktopIconWithRemoval, smooth_edges,
                  RemovalOptions{Background::all, Edges::smooth}, 10.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MakeDesktopIconWithRemoval, both_on,
                  RemovalOptions{Background::border, Edges::smooth}, 10.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MakeDesktopIconWithRemoval, both_off_crop0, RemovalOptions{}, 0.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MakeDesktopIconWithRemoval, both_on_crop0,
                  RemovalOptions{Background::border, Edges::smooth}, 0.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference photo as a user has it, decoded from its JPEG file (quality 90: JPEG noise and
// ringing on its white border), made whole (no crop) with the options for a photo on white.
// two_options (Keep inner white + Smooth edges) is the yardstick for the removal of shadows: the
// three options on are to take at most 1.6 times as long.
void BM_MakeReferencePhotoJpeg(benchmark::State& state, RemovalOptions removal) {
  const Image img = decode_file(reference_photo_file("jpg"));
  for (auto _ : state) {
    const Image icon = make_icon(img, IconSettings{0.0, SizeMode::desktop_icon, 42.0, removal});
    benchmark::DoNotOptimize(icon.row(0));
  }
}
BENCHMARK_CAPTURE(BM_MakeReferencePhotoJpeg, two_options,
                  RemovalOptions{Background::border, Edges::smooth})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
RemovalOptions three_options() {
  RemovalOptions options{Background::border, Edges::smooth};
  options.shadows = Shadows::remove;
  return options;
}
BENCHMARK_CAPTURE(BM_MakeReferencePhotoJpeg, three_options, three_options())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The multi-size export's pixel work: the ICO (7 entries) and the two PNG files, from the
// desktop icon.
void BM_EncodeAllExportSizes(benchmark::State& state) {
  const Image icon = make_icon(reference_photo(), IconSettings{10.0, SizeMode::desktop_icon, 42.0});
  for (auto _ : state) {
    const auto ico = encode_ico(fit_and_pad(icon, Size{256, 256}));
    const auto ui = encode_png(fit_and_pad(icon, Size{48, 48}));
    const auto tooltip = encode_png(fit_and_pad(icon, Size{24, 24}));
    benchmark::DoNotOptimize(ico.data());
    benchmark::DoNotOptimize(ui.data());
    benchmark::DoNotOptimize(tooltip.data());
  }
}
BENCHMARK(BM_EncodeAllExportSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// A transform of the full working image (run on the UI thread by the window).
void BM_Rotate90(benchmark::State& state) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    const Image turned = rotate_90_clockwise(img);
    benchmark::DoNotOptimize(turned.row(0));
  }
}
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
