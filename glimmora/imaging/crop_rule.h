// Size modes and the crop rule shared by the pipeline and the preview's crop guide.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

struct SizeModeEntry {
  std::string_view name;
  std::optional<Size> target;
};

// The size modes in the order the window lists them.
inline constexpr std::array<SizeModeEntry, 4> SIZE_MAP{{
    {"Unchanged", std::nullopt},
    {"Desktop Icon", Size{256, 256}},
    {"UI Icon", Size{48, 48}},
    {"Tooltip Icon", Size{24, 24}},
}};

// The target size of a mode; none for "Unchanged" and for any string that is not a size mode.
[[nodiscard]] std::optional<Size> target_size(std::string_view size_mode);

// The crop box for a w x h image at `crop_percent` per cent under `size_mode`; none when
// crop_percent <= 0. The box may be empty (for example "Unchanged" at 50).
[[nodiscard]] std::optional<Box> crop_rule(int w, int h, double crop_percent,
                                           std::string_view size_mode);

}  // namespace glimmora::imaging
