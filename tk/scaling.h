// Window sizes on screens of any density: sizes written for 96 dpi, scaled to the display.
#pragma once

#include <string>

#include "tk/interp.h"

namespace tk {

/*
 * display_scale --
 *   Results: how many times larger than at 96 dpi the display draws text, from Tk's scaling
 *   (pixels per point), rounded to quarter steps as desktops scale (1, 1.25, 1.5, 2, ...) and
 *   never below 1: 1 at 96 dpi and on the ~100 dpi of a default X server, 2 at 192 dpi.
 */
[[nodiscard]] double display_scale(Interp& interp);

// `pixels` (a size meant for 96 dpi) at `scale`, rounded to whole pixels.
[[nodiscard]] int scaled(int pixels, double scale);

// A "WIDTHxHEIGHT" geometry of a size meant for 96 dpi, scaled and kept within the screen.
[[nodiscard]] std::string scaled_geometry(Interp& interp, int width, int height, double scale);

}  // namespace tk
