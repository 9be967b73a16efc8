// Our own resampler, turns, mirrors, magnification and paste against the same work done by
// libvips operations, on the 4096 x 4096 reference photo. Both sides start from an Image and end
// with an Image, as the rest of the program needs them; the libvips side wraps the pixels without
// a copy and pays one copy out, the same as our side's one output buffer.
#include <benchmark/benchmark.h>
#include <vips/vips8>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/reference_photo.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/preview.h"
#include "glimmora/imaging/resample.h"
#include "glimmora/imaging/transform.h"
#include "glimmora/imaging/white_removal.h"

namespace {

using namespace glimmora::imaging;
using glimmora::bench::reference_photo;

// A libvips image over `packed`'s pixels, which must stay alive while it is used.
vips::VImage wrap(const Image& packed) {
  init_imaging(nullptr);
  vips::VImage v =
      vips::VImage::new_from_memory(const_cast<std::uint8_t*>(packed.row(0)),
                                    static_cast<std::size_t>(packed.width()) * packed.height() * 4,
                                    packed.width(), packed.height(), 4, VIPS_FORMAT_UCHAR);
  return v.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The pixels of `v`, computed by libvips' own threads straight into our buffer.
Image unwrap(const vips::VImage& v) {
  ImageBuffer out(v.width(), v.height());
  vips::VImage target = vips::VImage::new_from_memory(out.data(), out.stride() * out.height(),
                                                      v.width(), v.height(), 4, VIPS_FORMAT_UCHAR);
  v.write(target);
  return std::move(out).finish();
}

// libvips' premultiplied Lanczos3 reduction: shrink by whole blocks, reduce the rest.
vips::VImage vips_fit(const vips::VImage& in, Size target) {
  const Size fitted = fitted_size(in.width(), in.height(), target);
  const double hscale = static_cast<double>(in.width()) / fitted.width;
  const double vscale = static_cast<double>(in.height()) / fitted.height;
  vips::VImage p = in.premultiply();
  const int hshrink = std::max(1, static_cast<int>(hscale / 2));
  const int vshrink = std::max(1, static_cast<int>(vscale / 2));
  if (hshrink > 1 || vshrink > 1) {
    p = p.shrink(hshrink, vshrink);
  }
  p = p.reduce(static_cast<double>(p.width()) / fitted.width,
               static_cast<double>(p.height()) / fitted.height,
               vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
  p = p.unpremultiply().cast(VIPS_FORMAT_UCHAR);
  if (p.width() != fitted.width || p.height() != fitted.height) {
    p = p.crop(0, 0, std::min(p.width(), fitted.width), std::min(p.height(), fitted.height));
  }
  return p.embed((target.width - p.width()) / 2, (target.height - p.height()) / 2, target.width,
                 target.height, vips::VImage::option()->set("extend", VIPS_EXTEND_BLACK));
}

void BM_FitAndPad256_Ours(benchmark::State& state) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fit_and_pad(img.view(Box{0, 0, 4096, 3000}), Size{256, 256}).row(0));
  }
}
BENCHMARK(BM_FitAndPad256_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FitAndPad256_Libvips(benchmark::State& state) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    const Image view = img.view(Box{0, 0, 4096, 3000});  // rows whole: packed already
    const Image out = unwrap(vips_fit(wrap(view), Size{256, 256}));
    benchmark::DoNotOptimize(out.row(0));
  }
}
BENCHMARK(BM_FitAndPad256_Libvips)->Unit(benchmark::kMillisecond)->UseRealTime();

// The preview: 4096 -> 620, where the block averaging does less of the work.
void BM_FitWithin620_Ours(benchmark::State& state) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fit_within(img, 620).row(0));
  }
}
BENCHMARK(BM_FitWithin620_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FitWithin620_Libvips(benchmark::State& state) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(unwrap(vips_fit(wrap(img), Size{620, 620})).row(0));
  }
}
BENCHMARK(BM_FitWithin620_Libvips)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole icon pipeline: ours fuses the white removal into the resampler's reads; libvips
// computes it as a lazy band expression feeding the same reduction (the trim box is found
// by the same scan on both sides, so only the pixel passes differ).
void BM_MakeIconDesktop_Ours(benchmark::State& state) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        make_icon(img, IconSettings{10.0, SizeMode::desktop_icon, 42.0}).row(0));
  }
}
BENCHMARK(BM_MakeIconDesktop_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeIconDesktop_Libvips(benchmark::State& state) {
  const Image& img = reference_photo();
  const std::int64_t limit = detail::white_limit(42.0);
  for (auto _ : state) {
    const Image cropped = img.view(Box{410, 410, 3686, 3686});
    const Box box = detail::surviving_box(cropped, limit).value();
    // libvips reads a packed buffer: the one full-size copy on this side.
    const Image packed = cropped.view(box).packed();
    const vips::VImage v = wrap(packed);
    const vips::VImage rgb = v.extract_band(0, vips::VImage::option()->set("n", 3));
    const vips::VImage away = (255 - rgb).cast(VIPS_FORMAT_INT);
    const vips::VImage squared = away * away;
    const vips::VImage distance = squared[0] + squared[1] + squared[2];
    const vips::VImage alpha = (distance <= static_cast<double>(limit)).ifthenelse(0, v[3]);
    const vips::VImage removed =
        rgb.bandjoin(alpha)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    benchmark::DoNotOptimize(unwrap(vips_fit(removed, Size{256, 256})).row(0));
  }
}
BENCHMARK(BM_MakeIconDesktop_Libvips)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate90_Ours(benchmark::State& state) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(rotate_90_clockwise(img).row(0));
  }
}
BENCHMARK(BM_Rotate90_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate90_Libvips(benchmark::State& state) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(unwrap(wrap(img).rot90()).row(0));
  }
}
BENCHMARK(BM_Rotate90_Libvips)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MirrorLeftRight_Ours(benchmark::State& state) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(mirror_left_right(img).row(0));
  }
}
BENCHMARK(BM_MirrorLeftRight_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MirrorLeftRight_Libvips(benchmark::State& state) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(unwrap(wrap(img).flip(VIPS_DIRECTION_HORIZONTAL)).row(0));
  }
}
BENCHMARK(BM_MirrorLeftRight_Libvips)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MirrorTopBottom_Ours(benchmark::State& state) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(mirror_top_bottom(img).row(0));
  }
}
BENCHMARK(BM_MirrorTopBottom_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MirrorTopBottom_Libvips(benchmark::State& state) {
  const Image& img = reference_photo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(unwrap(wrap(img).flip(VIPS_DIRECTION_VERTICAL)).row(0));
  }
}
BENCHMARK(BM_MirrorTopBottom_Libvips)->Unit(benchmark::kMillisecond)->UseRealTime();

// The actual-size view of a 48 px icon, and of a 256 px one at scale 8 for a measurable time.
void BM_Magnify_Ours(benchmark::State& state) {
  const Image icon = fit_and_pad(reference_photo(), Size{256, 256});
  for (auto _ : state) {
    benchmark::DoNotOptimize(magnify_nearest(icon, 8).row(0));
  }
}
BENCHMARK(BM_Magnify_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Magnify_Libvips(benchmark::State& state) {
  const Image icon = fit_and_pad(reference_photo(), Size{256, 256});
  for (auto _ : state) {
    benchmark::DoNotOptimize(unwrap(wrap(icon).zoom(8, 8)).row(0));
  }
}
BENCHMARK(BM_Magnify_Libvips)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
