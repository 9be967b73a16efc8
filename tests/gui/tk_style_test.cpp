// Style sheets given as tables: plain settings configure a style, settings with a state map it.
#include <string>

#include "tests/gui/harness.h"

namespace {

// Applies style sheets written as constant tables and reads the outcome back through ttk's own
// lookup and map commands, so what is checked is what a widget would get.
class TkStyle : public gui_test::TkTest {
 protected:
  // Without a state the argument is left out entirely, and the lookup gives the plain configured
  // value.
  std::string lookup(const char* style, const char* option, const char* state = nullptr) {
    return state ? interp().call("ttk::style", "lookup", style, option, state).str()
                 : interp().call("ttk::style", "lookup", style, option).str();
  }
};

TEST_F(TkStyle, ASheetConfiguresAndMapsInItsOrder) {
  interp().call("ttk::style", "theme", "use", "clam");
  constexpr tk::StyleSetting sheet[] = {
      {"Sheet.TButton", "-background", "#112233"},
      {"Sheet.TButton", "-font", "Helvetica 11 bold"},
      {"Sheet.TButton", "-background", "#445566", "active"},
      {"Sheet.TButton", "-padding", "6"},
      {"Sheet.TButton", "-padding", "7"},  // a later setting wins
  };
  tk::apply_style_sheet(interp(), sheet);

  // The "active" row comes later in the sheet but must not replace the plain background.
  EXPECT_EQ(lookup("Sheet.TButton", "-background"), "#112233");
  EXPECT_EQ(lookup("Sheet.TButton", "-background", "active"), "#445566");
  EXPECT_EQ(lookup("Sheet.TButton", "-font"), "Helvetica 11 bold");
  EXPECT_EQ(lookup("Sheet.TButton", "-padding"), "7");
  EXPECT_EQ(interp().call("ttk::style", "map", "Sheet.TButton", "-background").str(),
            "active #445566");
}

TEST_F(TkStyle, ARefusedSettingIsATclError) {
  // Tcl rejects the unknown state name, and that error must reach the C++ caller.
  constexpr tk::StyleSetting sheet[] = {{"Sheet.TButton", "-background", "#1", "no-such-state"}};
  EXPECT_THROW(tk::apply_style_sheet(interp(), sheet), tk::TclError);
}

}  // namespace
