// The ttk style sheet of Glimmora's window and of setup's: one table, with the few places where
// the two looks differ taken from a StyleLook.
#pragma once

#include <vector>

namespace glimmora {

// One setting of a ttk style: `ttk::style configure STYLE OPTION VALUE`, or, when `state` is set,
// `ttk::style map STYLE OPTION {STATE VALUE}`; consecutive settings of one style and option with
// a state make one map, in their order. A value may be a Tcl list ("Helvetica 12 bold").
struct StyleSetting {
  const char* style;
  const char* option;
  const char* value;
  const char* state = nullptr;
};

// What differs between the two programs' looks. A null value leaves the theme's setting.
struct StyleLook {
  const char* label_background;  // labels and check buttons sit on it
  const char* header_font;
  const char* accent_font;
  const char* accent_padding;
  const char* button_padding;  // plain buttons
};

// Glimmora's window: labels sit on the panels' medium background.
extern const StyleLook WINDOW_LOOK;
// setup: labels sit on the dark background, the fonts are a little smaller.
extern const StyleLook SETUP_LOOK;

/*
 * style_sheet --
 *   Results: every setting of the style sheet for `look`, in the order they are applied; the
 *   settings whose value `look` leaves null are not in it.
 */
[[nodiscard]] std::vector<StyleSetting> style_sheet(const StyleLook& look);

}  // namespace glimmora
