/*
 * Styles the main window through Tcl commands and builds small themed widgets. apply_styles lays
 * the shared style table over the theme, then adds defaults for classic Tk fields. The factories
 * create a widget under child_path's name and return that path, leaving placement to the caller.
 */
#include "glimmora/UIstyle.h"

#include "common/style_sheet.h"
#include "tk/obj.h"
#include "tk/style.h"

namespace glimmora {

const AppStyle style;

std::string child_path(std::string_view parent, std::string_view name) {
  // "." and "panel" give ".panel", not "..panel"; ".a" and "panel" give ".a.panel".
  std::string path(parent == "." ? "" : parent);
  path += '.';
  path += name;
  return path;
}

void AppStyle::apply_styles(tk::Interp& root) const {
  // ttk stores style settings per theme, so the theme must be chosen before the sheet is applied.
  root.call("ttk::style", "theme", "use", "clam");
  root.call(".", "configure", "-background", BG_DARK);
  tk::apply_style_sheet(root, style_sheet(WINDOW_LOOK));
  // Classic Tk fields take their colours from the option database rather than the ttk styles:
  // give them the same readable look, should a dialog of Tk's use one.
  const char* const field_options[][2] = {
      {"background", palette::FIELD_BG},
      {"foreground", palette::TEXT_PRIMARY},
      {"insertBackground", palette::TEXT_PRIMARY},
      {"selectBackground", palette::ACCENT},
      {"selectForeground", palette::TEXT_ON_ACCENT},
  };
  for (const char* field : {"Entry", "Spinbox", "Listbox"}) {
    for (const auto& [option, value] : field_options) {
      // Gives patterns such as "*Entry.background"; widgetDefault is Tk's lowest priority, so a
      // user's own settings still win.
      root.call("option", "add", std::string("*") + field + "." + option, value, "widgetDefault");
    }
  }
}

std::string create_panel(tk::Interp& interp, std::string_view parent, std::string_view name) {
  const std::string path = child_path(parent, name);
  interp.call("ttk::frame", path, "-style", "Panel.TFrame", "-padding", 15);
  return path;
}

std::string create_subtitle(tk::Interp& interp, std::string_view parent, std::string_view name) {
  const std::string path = child_path(parent, name);
  interp.call("ttk::label", path, "-text", "by Quenwick", "-style", "Subtitle.TLabel");
  return path;
}

}  // namespace glimmora
