/*
 * Derives a display factor from Tk's scaling and applies it to pixel sizes and window geometry.
 */
#include "tk/scaling.h"

#include <algorithm>
#include <cmath>

#include "tk/obj.h"

namespace tk {

double display_scale(Interp& interp) {
  constexpr double POINTS_PER_PIXEL_AT_96_DPI = 72.0 / 96.0;
  const double scaling = to_double(interp.raw(), interp.call("tk", "scaling").get());
  // Tk's scaling is in pixels per point, so 1.75 gives 1.3125 times 96 dpi, which rounds to 1.25.
  // The result never drops below 1.
  const double quarters = std::round(scaling * POINTS_PER_PIXEL_AT_96_DPI * 4.0) / 4.0;
  return std::max(1.0, quarters);
}

int scaled(int pixels, double scale) {
  return static_cast<int>(std::lround(pixels * scale));
}

std::string scaled_geometry(Interp& interp, int width, int height, double scale) {
  const long long screen_w = to_int(interp.raw(), interp.call("winfo", "screenwidth", ".").get());
  const long long screen_h = to_int(interp.raw(), interp.call("winfo", "screenheight", ".").get());
  // Each side is capped separately: 800x600 at 1.5 is 1200x900, but 1024x768 on a screen of that
  // size.
  const long long w = std::min<long long>(scaled(width, scale), screen_w);
  const long long h = std::min<long long>(scaled(height, scale), screen_h);
  return std::to_string(w) + "x" + std::to_string(h);
}

}  // namespace tk
