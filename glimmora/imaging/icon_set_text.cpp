// The texts an icon set's files hold: the short name launchers show, and JSON strings.
#include <cstdint>

#include "glimmora/imaging/icon_set.h"

namespace glimmora::imaging {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xc2 && lead <= 0xdf ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 0;
  if (length == 0 || length > text.size()) {
    return 0;
  }
  std::uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xc0) != 0x80) {
      return 0;
    }
    code = code << 6 | (c & 0x3f);
  }
  // Overlong forms, UTF-16 surrogates and code points above U+10FFFF are not UTF-8.
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
    return 0;
  }
  return length;
}

}  // namespace

std::string short_name(std::string_view name) {
  // Characters, not bytes: a name is never cut inside a UTF-8 sequence (stray bytes count one
  // each, as json_string writes each as one character).
  std::size_t end = 0;
  for (std::size_t count = 0; end < name.size() && count < SHORT_NAME_LENGTH; ++count) {
    end += std::max<std::size_t>(1, utf8_sequence_length(name.substr(end)));
  }
  std::string_view cut = name.substr(0, end);
  if (end < name.size()) {
    // Cut between words where a word ends in the second half of the limit, and without a
    // dangling space.
    if (const std::size_t space = cut.find_last_of(' ');
        space != std::string_view::npos && space >= SHORT_NAME_LENGTH / 2 && name[end] != ' ') {
      cut = cut.substr(0, space);
    }
    while (!cut.empty() && cut.back() == ' ') {
      cut.remove_suffix(1);
    }
  }
  return std::string(cut);
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      // JSON is UTF-8: a file name's stray bytes become U+FFFD instead of breaking the file.
      const std::size_t length = utf8_sequence_length(text.substr(i));
      if (length == 0) {
        out += "\\uFFFD";
      } else {
        out.append(text.substr(i, length));
        i += length - 1;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace glimmora::imaging
