/*
 * Each view is built in layers: an opaque canvas of one colour is filled, the icon is taken from
 * the source at the size that view needs, and `composite` blends it on, cut to a plate shape where
 * the platform masks its icons. `composite` returns a new picture and keeps the base's alpha, so a
 * result stays opaque as long as its canvas is. The canvas sizes in `platform_preview` are
 * repeated in `platform_view_size`, and the two must change together.
 */
#include "glimmora/imaging/platform_preview.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/framing.h"
#include "glimmora/imaging/icon_set.h"

namespace glimmora::imaging {

namespace {

constexpr Rgb kTaskbar = {0x20, 0x20, 0x20};
constexpr Rgb kDock = {0xd8, 0xd8, 0xdc};
constexpr Rgb kWallpaper = {0x3a, 0x5f, 0x7d};
constexpr Rgb kTab = {0xde, 0xe1, 0xe6};
constexpr Rgb kTabText = {0x80, 0x86, 0x8b};

Image filled(int width, int height, const Rgb& colour) {
  ImageBuffer out(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = out.row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      p[0] = colour[0];
      p[1] = colour[1];
      p[2] = colour[2];
      // Full alpha matters here: `composite` blends colours as if the base were opaque and never
      // writes its alpha.
      p[3] = 255;
    }
  }
  return std::move(out).finish();
}

// `top` over the opaque `base` at (left, y0); `top`'s alpha scaled by `coverage` of `mask`
// (a shape inscribed in `top`'s square) when the mask is not none.
Image composite(const Image& base, const Image& top, int left, int y0,
                PlateShape mask = PlateShape::none) {
  ImageBuffer out(base.width(), base.height());
  for (int y = 0; y < base.height(); ++y) {
    std::copy_n(base.row(y), static_cast<std::size_t>(base.width()) * 4, out.row(y));
  }
  for (int y = 0; y < top.height(); ++y) {
    // Parts of `top` beyond the base are skipped, so a negative offset or an oversized picture is
    // clipped instead of written outside the buffer.
    const int by = y0 + y;
    if (by < 0 || by >= base.height()) {
      continue;
    }
    for (int x = 0; x < top.width(); ++x) {
      const int bx = left + x;
      if (bx < 0 || bx >= base.width()) {
        continue;
      }
      const std::uint8_t* s = top.pixel(x, y);
      double a = s[3] / 255.0;
      if (mask != PlateShape::none) {
        // The shape is measured on the width alone, so a masked `top` has to be square.
        a *= plate_coverage(mask, top.width(), x, y);
      }
      std::uint8_t* d = out.row(by) + static_cast<std::size_t>(bx) * 4;
      for (int c = 0; c < 3; ++c) {
        // Rounded, not truncated: 255 at alpha 128 over 32 gives 143.9, stored as 144.
        d[c] = static_cast<std::uint8_t>(std::lround(s[c] * a + d[c] * (1.0 - a)));
      }
    }
  }
  return std::move(out).finish();
}

Image centred_on(const Rgb& colour, int width, int height, const Image& top,
                 PlateShape mask = PlateShape::none) {
  // A 24 px icon on 44 x 36 lands at (10, 6); an odd difference leaves the spare pixel at the
  // right or bottom.
  return composite(filled(width, height, colour), top, (width - top.width()) / 2,
                   (height - top.height()) / 2, mask);
}

// What a launcher shows of an adaptive icon at `size` px: the middle 72 of its 108 dp layers,
// the background in the plate's colour (white without one) and the picture inside the 66 dp
// safe circle.
Image adaptive_icon(const IconSource& source, int size) {
  const double dp = size / 72.0;
  // The largest square inside a circle has the diameter over the square root of 2 as its side. At
  // 32 px, 66 dp spans 29.3 px, which gives a 20 px square; rounding down keeps its corners inside
  // the circle.
  const int safe =
      std::max(1, static_cast<int>(std::floor(ANDROID_SAFE_DP * dp / std::numbers::sqrt2)));
  return centred_on(source.framing().backdrop(), size, size, source.subject_square(safe));
}

}  // namespace

std::string_view platform_view_label(PlatformView view) {
  switch (view) {
    case PlatformView::windows_taskbar:
      return "Windows";
    case PlatformView::macos_dock:
      return "macOS";
    case PlatformView::android_circle:
      return "Android";
    case PlatformView::android_squircle:
      return "Android";
    case PlatformView::ios_home:
      return "iOS";
    case PlatformView::browser_tab:
      return "Browser";
  }
  return "";
}

Size platform_view_size(PlatformView view) {
  switch (view) {
    case PlatformView::windows_taskbar:
    case PlatformView::macos_dock:
      return {44, 36};
    case PlatformView::android_circle:
    case PlatformView::android_squircle:
    case PlatformView::ios_home:
      return {36, 36};
    case PlatformView::browser_tab:
      return {80, 28};
  }
  return {};
}

Image platform_preview(const IconSource& source, PlatformView view) {
  switch (view) {
    case PlatformView::windows_taskbar:
      return centred_on(kTaskbar, 44, 36, source.square(24));
    case PlatformView::macos_dock: {
      constexpr int kSide = 32;
      // With a plate, the icon is made smaller and padded back to 32 px, so both cases are centred
      // alike.
      const Image icon =
          source.framing().plate == PlateShape::none
              ? source.square(kSide)
              : detail::paste_centered(source.square(kSide * MACOS_PLATE_SIDE / MACOS_GRID_SIDE),
                                       Size{kSide, kSide}, detail::NO_WHITE_REMOVAL);
      return centred_on(kDock, 44, 36, icon);
    }
    case PlatformView::android_circle:
      return centred_on(kWallpaper, 36, 36, adaptive_icon(source, 32), PlateShape::circle);
    case PlatformView::android_squircle:
      return centred_on(kWallpaper, 36, 36, adaptive_icon(source, 32), PlateShape::rounded);
    case PlatformView::ios_home:
      // Flattened before masking, so the wallpaper shows only around the rounded corners, not
      // through transparent parts of the icon.
      return centred_on(kWallpaper, 36, 36,
                        flatten_on(source.square(30), source.framing().backdrop()),
                        PlateShape::rounded);
    case PlatformView::browser_tab: {
      Image tab = filled(80, 28, kTab);
      // The favicon has 6 px above, below and to its left; the bar starts 6 px after it, at 28,
      // and ends 6 px before the tab does.
      tab = composite(tab, source.square(16), 6, 6);
      // A grey bar stands for the page's title beside the favicon.
      return composite(tab, filled(46, 4, kTabText), 28, 12);
    }
  }
  return Image();
}

std::vector<Image> platform_previews(const IconSource& source) {
  std::vector<Image> views;
  for (const PlatformView view : ALL_PLATFORM_VIEWS) {
    views.push_back(platform_preview(source, view));
  }
  return views;
}

}  // namespace glimmora::imaging
