#include "glimmora/UIstyle.h"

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

namespace {

namespace p = palette;

// Glimmora's style sheet. Unlike setup's, labels sit on the panels' medium background.
constexpr tk::StyleSetting STYLE_SHEET[] = {
    {".", "-background", p::BG_DARK},
    {".", "-foreground", p::TEXT_PRIMARY},
    {"TFrame", "-background", p::BG_DARK},
    {"Panel.TFrame", "-background", p::BG_MEDIUM},
    {"Panel.TFrame", "-relief", "solid"},
    {"Panel.TFrame", "-borderwidth", "1"},
    {"TLabel", "-background", p::BG_MEDIUM},
    {"TLabel", "-foreground", p::TEXT_PRIMARY},
    {"Subtitle.TLabel", "-font", "Helvetica 13 italic"},
    {"Subtitle.TLabel", "-foreground", p::TEXT_SECONDARY},
    {"Header.TLabel", "-font", "Helvetica 12 bold"},
    {"Header.TLabel", "-foreground", p::ACCENT},
    // Check buttons sit on the panel and keep its look when the pointer is over them.
    {"TCheckbutton", "-background", p::BG_MEDIUM},
    {"TCheckbutton", "-foreground", p::TEXT_PRIMARY},
    {"TCheckbutton", "-background", p::BG_MEDIUM, "active"},
    {"TCheckbutton", "-foreground", p::TEXT_PRIMARY, "active"},
    {"TButton", "-padding", "8"},
    {"Accent.TButton", "-background", p::ACCENT},
    {"Accent.TButton", "-foreground", p::TEXT_ON_ACCENT},
    {"Accent.TButton", "-font", "Helvetica 12 bold"},
    {"Accent.TButton", "-padding", "10"},
    {"TCombobox", "-fieldbackground", p::FIELD_BG},
    {"TCombobox", "-background", p::BG_MEDIUM},
    {"TCombobox", "-foreground", p::TEXT_PRIMARY},
    {"TCombobox", "-arrowcolor", p::ACCENT},
    {"TCombobox", "-fieldbackground", p::FIELD_BG, "readonly"},
};

}  // namespace

void AppStyle::apply_styles(tk::Interp& root) const {
  root.call("ttk::style", "theme", "use", "clam");
  root.call(".", "configure", "-background", BG_DARK);
  tk::apply_style_sheet(root, STYLE_SHEET);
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
