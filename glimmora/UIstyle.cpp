#include "glimmora/UIstyle.h"

#include "common/style_sheet.h"
#include "tk/obj.h"
#include "tk/style.h"

namespace glimmora {

const AppStyle style;

std::string child_path(std::string_view parent, std::string_view name) {
  std::string path(parent == "." ? "" : parent);
  path += '.';
  path += name;
  return path;
}

void AppStyle::apply_styles(tk::Interp& root) const {
  root.call("ttk::style", "theme", "use", "clam");
  root.call(".", "configure", "-background", BG_DARK);
  tk::apply_style_sheet(root, style_sheet(WINDOW_LOOK));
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
