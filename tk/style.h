// Style sheets as data: a table of themed-widget style settings applied in one loop.
#pragma once

#include <span>

#include "tk/interp.h"

namespace tk {

// One setting of a ttk style: `ttk::style configure STYLE OPTION VALUE`, or, when `state` is set,
// `ttk::style map STYLE OPTION {STATE VALUE}`. A value may be a Tcl list ("Helvetica 12 bold").
struct StyleSetting {
  const char* style;
  const char* option;
  const char* value;
  const char* state = nullptr;
};

/*
 * apply_style_sheet --
 *   Applies every setting of `sheet`, in order.
 * Side effects:
 *   ttk styles are configured or mapped. Throws TclError when Tk refuses a setting.
 */
void apply_style_sheet(Interp& interp, std::span<const StyleSetting> sheet);

}  // namespace tk
