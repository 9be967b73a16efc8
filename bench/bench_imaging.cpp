// The imaging core on the reference input: a 4096 x 4096 photo-like picture (smooth gradients,
// noise, a white border). Its JPEG, PNG and WebP files are written to the temporary folder once.
#include <benchmark/benchmark.h>
#include <vips/vips8>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/transform.h"

namespace {

using namespace glimmora::imaging;

constexpr int kSide = 4096;

Image make_photo() {
  ImageBuffer buf(kSide, kSide);
  const int border = kSide / 20;
  std::uint32_t state = 0x9e3779b9u;
  for (int y = 0; y < kSide; ++y) {
    std::uint8_t* p = buf.row(y);
    for (int x = 0; x < kSide; ++x, p += 4) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      if (x < border || y < border || x >= kSide - border || y >= kSide - border) {
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(250 + (state >> 29));  // near-white
        p[3] = 255;
        continue;
      }
      const double u = static_cast<double>(x) / kSide;
      const double v = static_cast<double>(y) / kSide;
      const int noise = static_cast<int>(state >> 28) - 8;
      const auto channel = [noise](double value) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(value) + noise, 0, 255));
      };
      p[0] = channel(128 + 110 * std::sin(5 * u + 3 * v));
      p[1] = channel(60 + 150 * u * v);
      p[2] = channel(128 + 100 * std::cos(7 * v - 2 * u));
      p[3] = 255;
    }
  }
  return std::move(buf).finish();
}

const Image& photo() {
  static const Image image = [] {
    init_imaging("glimmora_bench");
    return make_photo();
  }();
  return image;
}

// The photo's file in `format` ("jpg", "png", "webp"), written on first use.
std::string photo_file(const std::string& format) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("glimmora-bench-4096." + format);
  if (!std::filesystem::exists(path)) {
    const Image& img = photo();
    const vips::VImage v =
        vips::VImage::new_from_memory(const_cast<std::uint8_t*>(img.row(0)),
                                      static_cast<std::size_t>(kSide) * kSide * 4, kSide, kSide, 4,
                                      VIPS_FORMAT_UCHAR)
            .extract_band(0, vips::VImage::option()->set("n", 3));
    const std::string options = format == "png" ? "" : "[Q=90]";
    const std::string temp = path.string() + ".part." + format;
    v.write_to_file((temp + options).c_str());
    std::filesystem::rename(temp, path);
  }
  return path.string();
}

void BM_Decode(benchmark::State& state, const std::string& format) {
  const std::string path = photo_file(format);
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
  const Image& img = photo();
  for (auto _ : state) {
    const Image preview = fit_within(img, 620);
    benchmark::DoNotOptimize(preview.row(0));
  }
}
BENCHMARK(BM_PreviewFitWithin620)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeIcon(benchmark::State& state, const char* mode) {
  const Image& img = photo();
  for (auto _ : state) {
    const Image icon = make_icon(img, IconSettings{10.0, mode, 42.0});
    benchmark::DoNotOptimize(icon.row(0));
  }
}
BENCHMARK_CAPTURE(BM_MakeIcon, desktop_crop10_tol42, "Desktop Icon")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MakeIcon, tooltip_crop10_tol42, "Tooltip Icon")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MakeIcon, unchanged_crop10_tol42, "Unchanged")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The multi-size export's pixel work: the ICO (7 entries) and the two PNG files, from the
// desktop icon.
void BM_EncodeAllExportSizes(benchmark::State& state) {
  const Image icon = make_icon(photo(), IconSettings{10.0, "Desktop Icon", 42.0});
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
  const Image& img = photo();
  for (auto _ : state) {
    const Image turned = rotate_90_clockwise(img);
    benchmark::DoNotOptimize(turned.row(0));
  }
}
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
