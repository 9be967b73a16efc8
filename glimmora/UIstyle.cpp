#include "glimmora/UIstyle.h"

#include "tk/obj.h"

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
  root.call("ttk::style", "configure", ".", "-background", BG_DARK, "-foreground", TEXT_PRIMARY);
  root.call("ttk::style", "configure", "TFrame", "-background", BG_DARK);
  root.call("ttk::style", "configure", "Panel.TFrame", "-background", BG_MEDIUM, "-relief", "solid",
            "-borderwidth", 1);
  root.call("ttk::style", "configure", "TLabel", "-background", BG_MEDIUM, "-foreground",
            TEXT_PRIMARY);
  root.call("ttk::style", "configure", "Subtitle.TLabel", "-font",
            tk::make_list("Helvetica", 13, "italic"), "-foreground", TEXT_SECONDARY);
  root.call("ttk::style", "configure", "Header.TLabel", "-font",
            tk::make_list("Helvetica", 12, "bold"), "-foreground", ACCENT);
  root.call("ttk::style", "configure", "TButton", "-padding", 8);
  root.call("ttk::style", "configure", "Accent.TButton", "-background", ACCENT, "-foreground",
            "#000000", "-font", tk::make_list("Helvetica", 12, "bold"), "-padding", 10);
  root.call("ttk::style", "configure", "TCombobox", "-fieldbackground", "#1a1a2e", "-background",
            "#2a2a40", "-foreground", "#e0e0ff", "-arrowcolor", "#00b4ff");
  root.call("ttk::style", "map", "TCombobox", "-fieldbackground",
            tk::make_list("readonly", "#1a1a2e"));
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
