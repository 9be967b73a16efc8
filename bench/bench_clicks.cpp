// A click on the preview's icon as the window makes it: the processor's process with one more
// removal choice than the make before it, same settings, and the preview pixels of the result.
// On a generated 1024 x 1024 logo (a ring, a framed counter and letter-like bars on white) and
// on the 4096 x 4096 reference photo, whose white border the click keeps. Each iteration makes
// the icon without the choice first and then clicks, both timed, so the two are measured side by
// side on a machine whose load changes: the counters make_ms, click_ms and click_per_make. On
// the photo each iteration also makes the clicked icon afresh, the choice given to the make:
// click_per_make_with_it. The hover benchmarks move the pointer between two regions of the made
// icon, so that each look-up finds its region afresh, as the window's outline and status do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/reference_photo.h"
#include "glimmora/catch_error.h"
#include "glimmora/imaging/image.h"
#include "glimmora/veskel.h"
#include "tests/support/shadowed_ring.h"

namespace {

using glimmora::Background;
using glimmora::ChoiceVerb;
using glimmora::Edges;
using glimmora::ErrorHandler;
using glimmora::Image;
using glimmora::RegionHit;
using glimmora::RemovalChoice;
using glimmora::RemovalOptions;
using glimmora::SizeMode;
using glimmora::VeskelProcessor;
using glimmora::imaging::ImageBuffer;
using Clock = std::chrono::steady_clock;

constexpr int kLogoSide = 1024;

// How much of pixel (x, y) the logo's ink covers, from 0 to 1, sampled 4 x 4 times so that its
// edges are anti-aliased as drawn artwork's are.
double logo_coverage(int x, int y) {
  constexpr double c = kLogoSide / 2.0;
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      const double u = x + (sx + 0.5) / 4.0;
      const double v = y + (sy + 0.5) / 4.0;
      const double r = std::hypot(u - c, v - c);
      const bool ring = r >= 300.0 && r <= 400.0;
      // A frame with a white counter inside the ring, and three bars below it like letters.
      const bool frame = u >= 380 && u < 644 && v >= 330 && v < 560 &&
                         !(u >= 420 && u < 604 && v >= 370 && v < 520);
      const bool bars = v >= 600 && v < 700 &&
                        ((u >= 380 && u < 420) || (u >= 492 && u < 532) || (u >= 604 && u < 644));
      inside += ring || frame || bars ? 1 : 0;
    }
  }
  return inside / 16.0;
}

// The logo: dark blue ink on white, its edges mixed with the white.
Image make_logo() {
  ImageBuffer buf(kLogoSide, kLogoSide);
  constexpr std::uint8_t ink[3] = {30, 60, 140};
  for (int y = 0; y < kLogoSide; ++y) {
    std::uint8_t* p = buf.row(y);
    for (int x = 0; x < kLogoSide; ++x, p += 4) {
      const double a = logo_coverage(x, y);
      for (int ch = 0; ch < 3; ++ch) {
        p[ch] = static_cast<std::uint8_t>(std::lround(a * ink[ch] + (1.0 - a) * 255.0));
      }
      p[3] = 255;
    }
  }
  return std::move(buf).finish();
}

const Image& logo() {
  static const Image picture = make_logo();
  return picture;
}

RemovalOptions options_of(const benchmark::State& state) {
  return {state.range(0) != 0 ? Background::border : Background::all,
          state.range(1) != 0 ? Edges::smooth : Edges::hard};
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One make without choices and one click at (x, y) that flips the region under it, per
// iteration; the click's time is the iteration's. With `fresh_load` the picture is adopted anew
// before each make, so that the make finds nothing of the last click's work.
void run_clicks(benchmark::State& state, const Image& picture, int x, int y, bool fresh_load) {
  ErrorHandler errors;
  VeskelProcessor proc(errors);
  proc.adopt_image(picture, "picture.png");
  const RemovalOptions make = options_of(state);
  // The verb a click at (x, y) gives after the make: what region_at_icon would offer.
  (void)proc.process(0.0, SizeMode::desktop_icon, std::nullopt, make);
  RemovalOptions click = make;
  click.choices.push_back(RemovalChoice{x, y, ChoiceVerb::keep});
  {
    const Image without = proc.process(0.0, SizeMode::desktop_icon, std::nullopt, make);
    const Image with = proc.process(0.0, SizeMode::desktop_icon, std::nullopt, click);
    if (without.to_vector() == with.to_vector()) {
      click.choices.back().verb = ChoiceVerb::remove;  // keeping changed nothing: it was kept
    }
  }
  double make_total = 0.0;
  double click_total = 0.0;
  double remake_total = 0.0;
  for (auto _ : state) {
    if (fresh_load) {
      proc.adopt_image(picture, "picture.png");
    }
    Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(proc.process(0.0, SizeMode::desktop_icon, std::nullopt, make).row(0));
    make_total += ms_since(start);
    start = Clock::now();
    const Image icon = proc.process(0.0, SizeMode::desktop_icon, std::nullopt, click);
    const Image preview = VeskelProcessor::preview_image(icon);
    benchmark::DoNotOptimize(preview.row(0));
    const double click_ms = ms_since(start);
    click_total += click_ms;
    state.SetIterationTime(click_ms / 1000.0);
    if (fresh_load) {
      // The same icon made afresh, the choice given to the make itself.
      proc.adopt_image(picture, "picture.png");
      start = Clock::now();
      benchmark::DoNotOptimize(
          proc.process(0.0, SizeMode::desktop_icon, std::nullopt, click).row(0));
      remake_total += ms_since(start);
    }
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["make_ms"] = make_total / n;
  state.counters["click_ms"] = click_total / n;
  state.counters["click_per_make"] = click_total / make_total;
  if (fresh_load) {
    state.counters["click_per_make_with_it"] = click_total / remake_total;
  }
}

// Args: Keep inner white (1) or not, Smooth edges (1) or not. The click is on the ring's inside.
void BM_ClickLogo(benchmark::State& state) {
  run_clicks(state, logo(), kLogoSide / 2, kLogoSide / 2 + 250, false);
}
BENCHMARK(BM_ClickLogo)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The click keeps the photo's white border; every make starts from a freshly loaded picture.
void BM_ClickPhoto(benchmark::State& state) {
  run_clicks(state, glimmora::bench::reference_photo(), 20, 20, true);
}
BENCHMARK(BM_ClickPhoto)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Looks up the regions at icon point a and at the first of `b_choices` that shows a region of
// the same kind in turn, two look-ups per iteration, after the first make of `picture` with
// `options`. `shadow` says what kind both must be.
void run_hovers(benchmark::State& state, const Image& picture, RemovalOptions options,
                std::pair<int, int> a, const std::vector<std::pair<int, int>>& b_choices,
                bool shadow) {
  ErrorHandler errors;
  VeskelProcessor proc(errors);
  proc.adopt_image(picture, "picture.png");
  (void)proc.process(0.0, SizeMode::desktop_icon, std::nullopt, options);
  auto fits = [&](std::pair<int, int> at) {
    const std::optional<RegionHit> hit = proc.region_at_icon(at.first, at.second);
    return hit && hit->shadow == shadow;
  };
  const auto b = std::find_if(b_choices.begin(), b_choices.end(), fits);
  if (!fits(a) || b == b_choices.end()) {
    state.SkipWithError("no region of the kind asked for under a hover point");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(proc.region_at_icon(a.first, a.second));
    benchmark::DoNotOptimize(proc.region_at_icon(b->first, b->second));
  }
}

// The shadowed ring at kRingSide pixels in the middle of white paper `side` pixels square, so
// that its shadows are as large whatever the paper's size.
Image ring_on_paper(int side) {
  constexpr int kRingSide = 512;
  const Image ring = glimmora::testing::shadowed_ring(kRingSide);
  ImageBuffer buf(side, side);
  const int at = (side - kRingSide) / 2;
  for (int y = 0; y < side; ++y) {
    std::uint8_t* p = buf.row(y);
    for (int x = 0; x < side; ++x, p += 4) {
      const bool in_ring = x >= at && y >= at && x < at + kRingSide && y < at + kRingSide;
      const std::uint8_t* from = in_ring ? ring.pixel(x - at, y - at) : nullptr;
      for (int ch = 0; ch < 4; ++ch) {
        p[ch] = from != nullptr ? from[ch] : 255;
      }
    }
  }
  return std::move(buf).finish();
}

// Arg: the paper's side. Between the shaded paper inside the ring (a shadow the rule missed) and
// the cast shadow beside it (one it removed), with Remove shadows on. The ring's corner marks
// make the icon the ring's square on any paper.
void BM_ClickHoverShadow(benchmark::State& state) {
  const Image picture = ring_on_paper(static_cast<int>(state.range(0)));
  RemovalOptions options;
  options.shadows = glimmora::imaging::Shadows::remove;
  // The cast shadow lies down and to the right of the ring, where the rule removed it.
  std::vector<std::pair<int, int>> cast;
  for (int d = 100; d < 128; ++d) {
    cast.emplace_back(128 + d * 7 / 10, 128 + d * 7 / 10);
  }
  run_hovers(state, picture, options, {128, 128}, cast, true);
}
BENCHMARK(BM_ClickHoverShadow)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

// For scale: between the logo's two white openings, the ring's inside and the frame's counter,
// with Keep inner white.
void BM_ClickHoverWhite(benchmark::State& state) {
  run_hovers(state, logo(), {Background::border, Edges::hard}, {128, 208}, {{128, 107}}, false);
}
BENCHMARK(BM_ClickHoverWhite)->Unit(benchmark::kMillisecond);

}  // namespace
