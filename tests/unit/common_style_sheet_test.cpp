#include "common/style_sheet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/contrast.h"

namespace glimmora {
namespace {

// The colour a widget of `style` gets for `option` from `sheet` in `state` ("" for the plain
// state): the style's own mapping for that state, else its configured value, else the root
// style's ("."), as ttk looks options up. Fails when the sheet gives none.
std::string colour_of(const std::vector<StyleSetting>& sheet, const std::string& style,
                      const std::string& option, const std::string& state = "") {
  for (const std::string& name : {style, std::string(".")}) {
    std::optional<std::string> configured;
    std::optional<std::string> mapped;
    for (const StyleSetting& s : sheet) {
      if (name != s.style || option != s.option) {
        continue;
      }
      if (s.state == nullptr) {
        configured = s.value;
      } else if (!state.empty() && state == s.state) {
        mapped = s.value;
      }
    }
    if (mapped) {
      return *mapped;
    }
    if (configured) {
      return *configured;
    }
  }
  ADD_FAILURE() << style << " " << option << " has no colour";
  return "#000000";
}

double contrast(const std::string& a, const std::string& b) {
  return fixtures::contrast_ratio(fixtures::hex_rgb(a), fixtures::hex_rgb(b));
}

// What each look draws text on: every pair of text and background colour is readable by the WCAG
// formula, for both programs' looks, in the states the sheet distinguishes.
TEST(StyleSheet, TextIsReadableOnEveryBackgroundOfBothLooks) {
  struct Pair {
    const char* style;
    const char* text;        // the option of the text's colour
    const char* background;  // the option of what it is drawn on
    const char* state;
    const char* on_style;  // the style of the background, when another than `style`
  };
  const Pair pairs[] = {
      {"TLabel", "-foreground", "-background", "", nullptr},
      {"Header.TLabel", "-foreground", "-background", "", "TLabel"},
      {"Subtitle.TLabel", "-foreground", "-background", "", "TLabel"},
      {"TCheckbutton", "-foreground", "-background", "", nullptr},
      {"TCheckbutton", "-foreground", "-background", "active", nullptr},
      {"Accent.TButton", "-foreground", "-background", "", nullptr},
      {"TButton", "-foreground", "-background", "active", nullptr},
      {"TButton", "-foreground", "-background", "pressed", nullptr},
      {"TMenubutton", "-foreground", "-background", "active", nullptr},
      {"TFrame", "-foreground", "-background", "", nullptr},
      {"TEntry", "-foreground", "-fieldbackground", "", nullptr},
      {"TSpinbox", "-foreground", "-fieldbackground", "", nullptr},
      {"TCombobox", "-foreground", "-fieldbackground", "", nullptr},
      {"TCombobox", "-foreground", "-fieldbackground", "readonly", nullptr},
      {"TEntry", "-selectforeground", "-selectbackground", "", nullptr},
      {"TEntry", "-selectforeground", "-selectbackground", "!focus", nullptr},
      {"TSpinbox", "-selectforeground", "-selectbackground", "!focus", nullptr},
      {"TCombobox", "-selectforeground", "-selectbackground", "!focus", nullptr},
  };
  for (const auto& [name, look] : {std::pair{"window", &WINDOW_LOOK}, {"setup", &SETUP_LOOK}}) {
    const std::vector<StyleSetting> sheet = style_sheet(*look);
    for (const Pair& p : pairs) {
      SCOPED_TRACE(std::string(name) + ": " + p.style + " " + p.text + " " + p.state);
      const std::string text = colour_of(sheet, p.style, p.text, p.state);
      const std::string behind =
          colour_of(sheet, p.on_style != nullptr ? p.on_style : p.style, p.background, p.state);
      EXPECT_GE(contrast(text, behind), fixtures::READABLE_TEXT) << text << " on " << behind;
    }
    // A field's cursor shows on it, and selected text stands out from the field around it,
    // whether the field has the focus or not.
    for (const char* field : {"TEntry", "TSpinbox", "TCombobox"}) {
      SCOPED_TRACE(std::string(name) + ": " + field);
      const std::string ground = colour_of(sheet, field, "-fieldbackground");
      EXPECT_GE(contrast(colour_of(sheet, field, "-insertcolor"), ground), 3.0);
      for (const char* state : {"", "!focus"}) {
        EXPECT_GE(contrast(colour_of(sheet, field, "-selectbackground", state), ground), 1.4)
            << "state " << state;
      }
    }
  }
}

TEST(StyleSheet, NoSettingIsLeftWithoutAValue) {
  for (const StyleLook* look : {&WINDOW_LOOK, &SETUP_LOOK}) {
    for (const StyleSetting& s : style_sheet(*look)) {
      EXPECT_NE(s.value, nullptr) << s.style << " " << s.option;
    }
  }
}

}  // namespace
}  // namespace glimmora
