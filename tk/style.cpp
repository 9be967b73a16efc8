#include "tk/style.h"

#include <string_view>
#include <vector>

namespace tk {

void apply_style_sheet(Interp& interp, std::span<const StyleSetting> sheet) {
  for (std::size_t i = 0; i < sheet.size(); ++i) {
    const StyleSetting& setting = sheet[i];
    if (setting.state == nullptr) {
      interp.call("ttk::style", "configure", setting.style, setting.option, setting.value);
      continue;
    }
    // A map replaces the option's whole map: the states given one after another for the same
    // style and option go into one map, in their order (the first that matches wins).
    std::vector<Obj> pairs;
    for (; i < sheet.size() && sheet[i].state != nullptr &&
           std::string_view(sheet[i].style) == setting.style &&
           std::string_view(sheet[i].option) == setting.option;
         ++i) {
      pairs.push_back(make_obj(sheet[i].state));
      pairs.push_back(make_obj(sheet[i].value));
    }
    --i;
    interp.call("ttk::style", "map", setting.style, setting.option, make_list(pairs));
  }
}

}  // namespace tk
