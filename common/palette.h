// Glimmora's colours, one set for the window and for setup.
#pragma once

namespace glimmora::palette {

inline constexpr const char* BG_DARK = "#1e1e2e";         // window background, frames
inline constexpr const char* BG_MEDIUM = "#2a2a40";       // panels; labels in Glimmora
inline constexpr const char* ACCENT = "#00b4ff";          // accent buttons, headers
inline constexpr const char* TEXT_PRIMARY = "#e0e0ff";    // text
inline constexpr const char* TEXT_SECONDARY = "#a0a0cc";  // status and secondary text
inline constexpr const char* BORDER = "#555577";          // frame around the preview image
inline constexpr const char* FIELD_BG = "#1a1a2e";        // text fields: agreement, combo box
inline constexpr const char* TEXT_ON_ACCENT = "#000000";  // text on accent buttons
inline constexpr const char* CANVAS_BG = "#282828";       // preview canvas, dark checker squares

}  // namespace glimmora::palette
