/*
 * Undoes a double encoding in a dropped name: decode_one reads each character, the repair narrows
 * it to one byte, and is_valid_utf8 judges the collected bytes before they replace the input.
 */
#include "glimmora/drop_data.h"

#include <cstdint>

namespace glimmora {

namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is not well-formed.
std::size_t decode_one(std::string_view text, std::size_t i, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop reads ahead, so a sequence cut off at the end never indexes past the
  // view.
  if (i + length > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return 0;
    }
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t code = 0;
    const std::size_t length = decode_one(bytes, i, code);
    if (length == 0) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string repair_latin1_mojibake(std::string_view text) {
  std::string bytes;
  bool high = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = decode_one(text, i, code);
    if (length == 0 || code > 0xFF) {
      return std::string(text);
    }
    high = high || code >= 0x80;
    // An "é" received as C3 83 C2 A9 decodes to U+00C3 and U+00A9, pushed as C3 A9.
    bytes.push_back(static_cast<char>(code));
    i += length;
  }
  // A name delivered correctly as "café" ends in the lone byte E9 here, which fails the check and
  // keeps the input.
  if (!high || !is_valid_utf8(bytes)) {
    return std::string(text);
  }
  return bytes;
}

}  // namespace glimmora
