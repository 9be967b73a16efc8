// Reading the file names that a drop delivers.
#pragma once

#include <string>
#include <string_view>

namespace glimmora {

// tkdnd decodes each %XX of a dropped file URI into the character U+00XX, so a UTF-8 name such
// as "café" arrives as "cafÃ©". When every character of `text` (UTF-8) is at most U+00FF, at
// least one is U+0080 or above, and those character codes taken as bytes form valid UTF-8, the
// result is those bytes; otherwise `text` unchanged.
[[nodiscard]] std::string repair_latin1_mojibake(std::string_view text);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

}  // namespace glimmora
