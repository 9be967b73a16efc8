// The palette and style sheet of Glimmora's window, and the small widget factories that use it.
#pragma once

#include <string>
#include <string_view>

#include "common/palette.h"
#include "tk/interp.h"

namespace glimmora {

// The path of a child called `name` of the widget `parent` ("." + name for the main window).
[[nodiscard]] std::string child_path(std::string_view parent, std::string_view name);

class AppStyle {
 public:
  static constexpr const char* BG_DARK = palette::BG_DARK;
  static constexpr const char* BG_MEDIUM = palette::BG_MEDIUM;
  static constexpr const char* ACCENT = palette::ACCENT;
  static constexpr const char* TEXT_PRIMARY = palette::TEXT_PRIMARY;
  static constexpr const char* TEXT_SECONDARY = palette::TEXT_SECONDARY;
  static constexpr const char* BORDER = palette::BORDER;

  /*
   * apply_styles --
   *   Selects the "clam" theme and configures every named style of the window.
   * Side effects:
   *   The main window's background becomes BG_DARK; ttk styles ".", "TFrame", "Panel.TFrame",
   *   "TLabel", "Subtitle.TLabel", "Header.TLabel", "TButton", "Accent.TButton" and
   *   "TCombobox" are configured. Throws tk::TclError when Tk refuses an option.
   */
  void apply_styles(tk::Interp& root) const;
};

// The process-wide palette and style sheet.
extern const AppStyle style;

/*
 * create_panel --
 *   Results: the path of a new frame `parent`.`name` with style "Panel.TFrame" and an inner
 *   padding of 15 pixels. Not packed.
 */
std::string create_panel(tk::Interp& interp, std::string_view parent,
                         std::string_view name = "panel");

/*
 * create_subtitle --
 *   Results: the path of a new label `parent`.`name` with the text "by Quenwick" and style
 *   "Subtitle.TLabel". Not packed.
 */
std::string create_subtitle(tk::Interp& interp, std::string_view parent,
                            std::string_view name = "subtitle");

}  // namespace glimmora
