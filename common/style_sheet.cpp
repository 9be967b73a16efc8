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
      // Plain buttons (and the menu buttons of Tk's file dialogs) stay dark under the pointer,
      // pressed and disabled, so that their light text stays readable; the theme would turn
      // them light grey.
      {"TButton", "-background", p::BG_DARK, "disabled"},
      {"TButton", "-background", p::BG_MEDIUM, "pressed"},
      {"TButton", "-background", p::BUTTON_HOVER, "active"},
      {"TMenubutton", "-background", p::BG_DARK, "disabled"},
      {"TMenubutton", "-background", p::BUTTON_HOVER, "active"},
      // A button as low as the fields beside it, in a row of them.
      {"Small.TButton", "-padding", "6 1"},
      {"Accent.TButton", "-background", p::ACCENT},
      {"Accent.TButton", "-foreground", p::TEXT_ON_ACCENT},
      {"Accent.TButton", "-font", look.accent_font},
      {"Accent.TButton", "-padding", look.accent_padding},
      {"TCombobox", "-fieldbackground", p::FIELD_BG},
      {"TCombobox", "-background", p::BG_MEDIUM},
      {"TCombobox", "-foreground", p::TEXT_PRIMARY},
      {"TCombobox", "-arrowcolor", p::ACCENT},
      {"TCombobox", "-fieldbackground", p::FIELD_BG, "readonly"},
      // Text fields (ours and those of Tk's file dialogs, which are ttk entries too): light text
      // on the dark field, a light insert cursor, and a selection that stands out from the field
      // whether or not the field has the focus. The combo box's selection follows the same rule.
      {"TEntry", "-fieldbackground", p::FIELD_BG},
      {"TEntry", "-foreground", p::TEXT_PRIMARY},
      {"TEntry", "-insertcolor", p::TEXT_PRIMARY},
      {"TSpinbox", "-fieldbackground", p::FIELD_BG},
      {"TSpinbox", "-foreground", p::TEXT_PRIMARY},
      {"TSpinbox", "-insertcolor", p::TEXT_PRIMARY},
      {"TSpinbox", "-arrowcolor", p::ACCENT},
      {"TCombobox", "-insertcolor", p::TEXT_PRIMARY},
      {"TEntry", "-selectbackground", p::ACCENT},
      {"TEntry", "-selectforeground", p::TEXT_ON_ACCENT},
      {"TEntry", "-selectbackground", p::SELECTION_IDLE, "!focus"},
      {"TEntry", "-selectforeground", p::TEXT_PRIMARY, "!focus"},
      {"TSpinbox", "-selectbackground", p::ACCENT},
      {"TSpinbox", "-selectforeground", p::TEXT_ON_ACCENT},
      {"TSpinbox", "-selectbackground", p::SELECTION_IDLE, "!focus"},
      {"TSpinbox", "-selectforeground", p::TEXT_PRIMARY, "!focus"},
      {"TCombobox", "-selectbackground", p::ACCENT},
      {"TCombobox", "-selectforeground", p::TEXT_ON_ACCENT},
      {"TCombobox", "-selectbackground", p::SELECTION_IDLE, "!focus"},
      {"TCombobox", "-selectforeground", p::TEXT_PRIMARY, "!focus"},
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
