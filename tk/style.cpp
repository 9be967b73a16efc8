#include "tk/style.h"

namespace tk {

void apply_style_sheet(Interp& interp, std::span<const StyleSetting> sheet) {
  for (const StyleSetting& setting : sheet) {
    if (setting.state == nullptr) {
      interp.call("ttk::style", "configure", setting.style, setting.option, setting.value);
    } else {
      interp.call("ttk::style", "map", setting.style, setting.option,
                  make_list(setting.state, setting.value));
    }
  }
}

}  // namespace tk
