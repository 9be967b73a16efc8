// Glimmora's colours, one set for the window and for setup.
#pragma once

#include <cstdint>

namespace glimmora::palette {

inline constexpr const char* BG_DARK = "#1e1e2e";         // window background, frames
inline constexpr const char* BG_MEDIUM = "#2a2a40";       // panels; labels in Glimmora
inline constexpr const char* ACCENT = "#00b4ff";          // accent buttons, headers
inline constexpr const char* TEXT_PRIMARY = "#e0e0ff";    // text
inline constexpr const char* TEXT_SECONDARY = "#a0a0cc";  // status and secondary text
inline constexpr const char* BORDER = "#555577";          // frame around the preview image
inline constexpr const char* FIELD_BG = "#1a1a2e";        // text fields: agreement, combo box
inline constexpr const char* TEXT_ON_ACCENT = "#000000";  // text on accent buttons
inline constexpr const char* SELECTION_IDLE = "#3a3a5a";  // selected text in an unfocused field
inline constexpr const char* BUTTON_HOVER = "#3a3a5a";    // a plain button under the pointer
inline constexpr const char* CANVAS_BG = "#282828";       // preview canvas, dark checker squares
inline constexpr const char* GUIDE_RED = "#ff5555";       // the preview's dashed crop guide

// The title's letters run through these blues, pale to deep and back.
inline constexpr const char* SKY_PALE = "#a0d8ff";
inline constexpr const char* SKY_LIGHT = "#80c8ff";
inline constexpr const char* SKY = "#60b8ff";
inline constexpr const char* SKY_DEEP = "#40a8ff";

// The subtitle's letters run through these golds; GOLD is its resting colour.
inline constexpr const char* GOLD = "#ffdd57";
inline constexpr const char* GOLD_PALE = "#ffe680";
inline constexpr const char* GOLD_DEEP = "#ffcc33";

// The checkerboard behind every preview: grey squares of CHECKER_SIZE pixels, light at the
// top-left. The canvas draws it with these colours and the photos blend over the same greys.
inline constexpr int CHECKER_SIZE = 18;
inline constexpr const char* CHECKER_LIGHT = "#3a3a3a";
inline constexpr const char* CHECKER_DARK = CANVAS_BG;

// The level of a grey written "#gggggg" (its first two hex digits).
constexpr std::uint8_t grey_level(const char* hex) {
  const auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  return static_cast<std::uint8_t>(digit(hex[1]) * 16 + digit(hex[2]));
}
static_assert(grey_level("#3a3a3a") == 0x3a && grey_level(CHECKER_DARK) == 0x28);
static_assert(grey_level("#00ffff") == 0x00 && grey_level("#FF0000") == 0xff);

}  // namespace glimmora::palette
