#include "common/style_sheet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/palette.h"

namespace glimmora {
namespace {

// The value `sheet` gives STYLE OPTION (in `state` when set), if it gives one; fails when it
// gives two.
std::optional<std::string> value_of(const std::vector<StyleSetting>& sheet, const char* style,
                                    const char* option, const char* state = nullptr) {
  std::optional<std::string> found;
  for (const StyleSetting& s : sheet) {
    const bool same_state = (s.state == nullptr) == (state == nullptr) &&
                            (state == nullptr || std::string(s.state) == state);
    if (std::string(s.style) == style && std::string(s.option) == option && same_state) {
      EXPECT_FALSE(found.has_value()) << style << " " << option << " is set twice";
      found = s.value;
    }
  }
  return found;
}

TEST(StyleSheet, EachLookGetsItsOwnValuesAndLeavesOutWhatItDoesNotSet) {
  struct Case {
    const char* look_name;
    const StyleLook& look;
    const char* style;
    const char* option;
    const char* state;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"window", WINDOW_LOOK, "TLabel", "-background", nullptr, palette::BG_MEDIUM},
      {"setup", SETUP_LOOK, "TLabel", "-background", nullptr, palette::BG_DARK},
      {"window", WINDOW_LOOK, "TCheckbutton", "-background", "active", palette::BG_MEDIUM},
      {"setup", SETUP_LOOK, "TCheckbutton", "-background", "active", palette::BG_DARK},
      {"window", WINDOW_LOOK, "Header.TLabel", "-font", nullptr, "Helvetica 12 bold"},
      {"setup", SETUP_LOOK, "Header.TLabel", "-font", nullptr, "Helvetica 14 bold"},
      {"window", WINDOW_LOOK, "Accent.TButton", "-font", nullptr, "Helvetica 12 bold"},
      {"setup", SETUP_LOOK, "Accent.TButton", "-font", nullptr, "Helvetica 11 bold"},
      {"window", WINDOW_LOOK, "Accent.TButton", "-padding", nullptr, "10"},
      {"setup", SETUP_LOOK, "Accent.TButton", "-padding", nullptr, "6"},
      {"window", WINDOW_LOOK, "TButton", "-padding", nullptr, "8"},
      {"setup", SETUP_LOOK, "TButton", "-padding", nullptr, std::nullopt},
      {"window", WINDOW_LOOK, ".", "-background", nullptr, palette::BG_DARK},
      {"setup", SETUP_LOOK, ".", "-background", nullptr, palette::BG_DARK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.look_name) + ": " + c.style + " " + c.option);
    EXPECT_EQ(value_of(style_sheet(c.look), c.style, c.option, c.state), c.expected);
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
