/*
 * Builds error sentences and tidies libvips' error text for use in them.
 */
#include "glimmora/imaging/error.h"

#include <vips/vips.h>

namespace glimmora::imaging {

std::string with_detail(std::string_view text, std::string_view detail) {
  std::string out(text);
  if (!detail.empty()) {
    out += " (";
    out += detail;
    out += ")";
  }
  out += ".";
  return out;
}

std::string take_vips_error_text(std::string_view raw) {
  // Copied before the clear, because raw may point into the very buffer that is emptied next.
  std::string text(raw);
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  for (char& c : text) {
    if (c == '\n') {
      c = ' ';
    }
  }
  return text;
}

}  // namespace glimmora::imaging
