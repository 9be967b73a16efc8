// Style sheets as data: a table of themed-widget style settings applied in one loop.
#pragma once

#include <span>

#include "common/style_sheet.h"
#include "tk/interp.h"

namespace tk {

// One setting of a ttk style (see glimmora::StyleSetting, the plain data the style sheets are).
using StyleSetting = glimmora::StyleSetting;

/*
 * apply_style_sheet --
 *   Applies every setting of `sheet`, in order.
 * Side effects:
 *   ttk styles are configured or mapped. Throws TclError when Tk refuses a setting.
 */
void apply_style_sheet(Interp& interp, std::span<const StyleSetting> sheet);

}  // namespace tk
