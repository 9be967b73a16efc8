// Size modes and the crop rule shared by the pipeline and the preview's crop guide.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// What the icon is cut for: the picture's own shape, or a square icon of a given size.
enum class SizeMode { unchanged, desktop_icon, ui_icon, tooltip_icon };

struct SizeModeEntry {
  SizeMode mode;
  std::string_view name;  // the label the window shows
  std::optional<Size> target;
};

// The size modes in the order the window lists them.
inline constexpr std::array<SizeModeEntry, 4> SIZE_MAP{{
    {SizeMode::unchanged, "Unchanged", std::nullopt},
    {SizeMode::desktop_icon, "Desktop Icon", Size{256, 256}},
    {SizeMode::ui_icon, "UI Icon", Size{48, 48}},
    {SizeMode::tooltip_icon, "Tooltip Icon", Size{24, 24}},
}};

// The mode a label names; any other string means SizeMode::unchanged, as the window has always
// read an unknown mode. Only for the window's combo box: glimmora-cli refuses unknown names.
[[nodiscard]] SizeMode parse_size_mode(std::string_view label);

// The label of a mode ("Unchanged", "Desktop Icon", ...).
[[nodiscard]] std::string_view size_mode_label(SizeMode mode);

// The target size of a mode; none for SizeMode::unchanged.
[[nodiscard]] std::optional<Size> target_size(SizeMode mode);

// The crop box for a w x h image at `crop_percent` per cent under `size_mode`; none when
// crop_percent <= 0. The box may be empty (for example SizeMode::unchanged at 50).
[[nodiscard]] std::optional<Box> crop_rule(int w, int h, double crop_percent, SizeMode size_mode);

}  // namespace glimmora::imaging
