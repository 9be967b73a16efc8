// How each platform shows an icon: small opaque pictures of the icon in a taskbar, a dock, a
// launcher's masks, a home screen and a browser tab, for a glance before exporting.
#pragma once

#include <string_view>
#include <vector>

#include "glimmora/imaging/icon_source.h"
#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

enum class PlatformView {
  windows_taskbar,   // 24 px on a dark taskbar
  macos_dock,        // 32 px on the Dock's light shelf, on Apple's grid when there is a plate
  android_circle,    // the adaptive icon's layers under a circle mask
  android_squircle,  // the same under a rounded-square mask
  ios_home,          // the opaque icon under iOS's rounded mask, on a wallpaper
  browser_tab,       // the 16 px favicon on a browser tab
};
inline constexpr PlatformView ALL_PLATFORM_VIEWS[] = {
    PlatformView::windows_taskbar,  PlatformView::macos_dock, PlatformView::android_circle,
    PlatformView::android_squircle, PlatformView::ios_home,   PlatformView::browser_tab};

// The label users see under a view: "Windows", "macOS", "Android", …
[[nodiscard]] std::string_view platform_view_label(PlatformView view);

// The size of a view's picture.
[[nodiscard]] Size platform_view_size(PlatformView view);
// The view as an opaque picture, made from `source` as the platform's set makes that size.
// Runs on any thread.
[[nodiscard]] Image platform_preview(const IconSource& source, PlatformView view);
// Every view of ALL_PLATFORM_VIEWS, in that order.
[[nodiscard]] std::vector<Image> platform_previews(const IconSource& source);

}  // namespace glimmora::imaging
