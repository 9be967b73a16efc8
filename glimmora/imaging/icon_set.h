// Icon sets for the platforms: every file of a set, each size fitted from one icon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "glimmora/imaging/icon_source.h"
#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

enum class IconSet { windows, macos, hicolor, web };
inline constexpr IconSet ALL_ICON_SETS[] = {IconSet::windows, IconSet::macos, IconSet::hicolor,
                                            IconSet::web};

// The sizes each set holds, largest first where the order is the file's own.
inline constexpr int WINDOWS_ICO_SIZES[] = {256, 128, 96, 64, 48, 40, 32, 24, 20, 16};
inline constexpr int HICOLOR_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
inline constexpr int FAVICON_SIZES[] = {48, 32, 16};
inline constexpr int WEB_TOUCH_ICON_SIZE = 180;
inline constexpr int WEB_ICON_SIZES[] = {192, 512};
inline constexpr int WEB_MASKABLE_SIZE = 512;
// A maskable icon may be cut to any shape that holds the central circle of 80 % of its width;
// its picture therefore goes into the square inscribed in that circle.
[[nodiscard]] int maskable_safe_side(int size);

struct IconSetFile {
  std::filesystem::path relative_path;  // inside the folder the set is written to
  std::vector<std::uint8_t> bytes;
};

struct IconSetFiles {
  std::vector<IconSetFile> files;
  // The entry sizes for which the icon had to be enlarged, ascending without repeats.
  std::vector<int> enlarged_sizes;
};

// The set's files for an application called `base_name`, each size made from `icon` by
// fit_and_pad (never from a smaller entry). Throws std::invalid_argument for an empty icon.
//   windows: NAME.ico with the ten WINDOWS_ICO_SIZES
//   macos:   NAME.icns with PNG entries from 16 to 1024 px, @2x types included
//   hicolor: hicolor/NxN/apps/NAME.png for each of HICOLOR_SIZES
//   web:     web/favicon.ico, web/apple-touch-icon.png (opaque, on white), web/icon-192.png,
//            web/icon-512.png, web/icon-maskable-512.png (opaque), web/site.webmanifest (name,
//            short_name, start_url ".", display "standalone" and the three icons)
[[nodiscard]] IconSetFiles make_icon_set(const Image& icon, IconSet set,
                                         std::string_view base_name);
// The same with every entry made by `source` at its own size (enlarged_sizes lists the sizes
// above the source's longer side; none for a vector source).
[[nodiscard]] IconSetFiles make_icon_set(const IconSource& source, IconSet set,
                                         std::string_view base_name);

// Makes, ahead of make_icon_set, the squares and PNG files that the sets `sets` take from
// `source`, the PNG files side by side on the image's threads: the sets then only gather them.
void prepare_icon_sets(const IconSource& source, std::span<const IconSet> sets);

// The relative paths of the files make_icon_set writes, in the same order, without making them.
[[nodiscard]] std::vector<std::filesystem::path> icon_set_paths(IconSet set,
                                                                std::string_view base_name);

// The name users type for a set: "windows", "macos", "linux", "web".
[[nodiscard]] std::string_view icon_set_name(IconSet set);

// The longest short_name the web manifest gives, in characters: launchers and home screens show
// about a dozen under an icon before they cut the name off themselves.
inline constexpr std::size_t SHORT_NAME_LENGTH = 12;

// `name` cut to at most SHORT_NAME_LENGTH characters, at the end of a word where one ends within
// them; `name` itself when it is that short.
[[nodiscard]] std::string short_name(std::string_view name);

// `text` as a JSON string literal, quotes included.
[[nodiscard]] std::string json_string(std::string_view text);

}  // namespace glimmora::imaging
