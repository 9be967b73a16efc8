#include "common/style_sheet.h"

#include "common/palette.h"

namespace glimmora {

namespace p = palette;

const StyleLook WINDOW_LOOK = {
    .label_background = p::BG_MEDIUM,
    .header_font = "Helvetica 12 bold",
    .accent_font = "Helvetica 12 bold",
    .accent_padding = "10",
    .button_padding = "8",
};

const StyleLook SETUP_LOOK = {
    .label_background = p::BG_DARK,
    .header_font = "Helvetica 14 bold",
    .accent_font = "Helvetica 11 bold",
    .accent_padding = "6",
    .button_padding = nullptr,
};

std::vector<StyleSetting> style_sheet(const StyleLook& look) {
  const StyleSetting table[] = {
      {".", "-background", p::BG_DARK},
      {".", "-foreground", p::TEXT_PRIMARY},
      {"TFrame", "-background", p::BG_DARK},
      {"Panel.TFrame", "-background", p::BG_MEDIUM},
      {"Panel.TFrame", "-relief", "solid"},
      {"Panel.TFrame", "-borderwidth", "1"},
      {"TLabel", "-background", look.label_background},
      {"TLabel", "-foreground", p::TEXT_PRIMARY},
      {"Subtitle.TLabel", "-font", "Helvetica 13 italic"},
      {"Subtitle.TLabel", "-foreground", p::TEXT_SECONDARY},
      {"Header.TLabel", "-font", look.header_font},
      {"Header.TLabel", "-foreground", p::ACCENT},
      // Check buttons sit where the labels do and keep that look when the pointer is over them.
      {"TCheckbutton", "-background", look.label_background},
      {"TCheckbutton", "-foreground", p::TEXT_PRIMARY},
      {"TCheckbutton", "-background", look.label_background, "active"},
      {"TCheckbutton", "-foreground", p::TEXT_PRIMARY, "active"},
      {"TButton", "-padding", look.button_padding},
      {"Accent.TButton", "-background", p::ACCENT},
      {"Accent.TButton", "-foreground", p::TEXT_ON_ACCENT},
      {"Accent.TButton", "-font", look.accent_font},
      {"Accent.TButton", "-padding", look.accent_padding},
      {"TCombobox", "-fieldbackground", p::FIELD_BG},
      {"TCombobox", "-background", p::BG_MEDIUM},
      {"TCombobox", "-foreground", p::TEXT_PRIMARY},
      {"TCombobox", "-arrowcolor", p::ACCENT},
      {"TCombobox", "-fieldbackground", p::FIELD_BG, "readonly"},
  };
  std::vector<StyleSetting> sheet;
  for (const StyleSetting& setting : table) {
    if (setting.value != nullptr) {
      sheet.push_back(setting);
    }
  }
  return sheet;
}

}  // namespace glimmora
