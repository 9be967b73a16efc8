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

enum class IconSet { windows, macos, hicolor, web, android, ios };
inline constexpr IconSet ALL_ICON_SETS[] = {IconSet::windows, IconSet::macos,   IconSet::hicolor,
                                            IconSet::web,     IconSet::android, IconSet::ios};

// The sizes each set holds, largest first where the order is the file's own.
inline constexpr int WINDOWS_ICO_SIZES[] = {256, 128, 96, 64, 48, 40, 32, 24, 20, 16};
inline constexpr int HICOLOR_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
inline constexpr int FAVICON_SIZES[] = {48, 32, 16};
inline constexpr int WEB_TOUCH_ICON_SIZE = 180;
inline constexpr int WEB_ICON_SIZES[] = {192, 512};
inline constexpr int WEB_MASKABLE_SIZE = 512;
// macOS draws an icon's plate at 824 of 1024 px, leaving room around it for the system's shadow.
inline constexpr int MACOS_PLATE_SIDE = 824;
inline constexpr int MACOS_GRID_SIDE = 1024;

// Android's screen densities: the folder suffix and the pixels of one density-independent pixel
// (dp) times four, so that 48 dp are 48 * quarter_pixels / 4 px.
struct AndroidDensity {
  const char* name;
  int quarter_pixels;
};
inline constexpr AndroidDensity ANDROID_DENSITIES[] = {
    {"mdpi", 4}, {"hdpi", 6}, {"xhdpi", 8}, {"xxhdpi", 12}, {"xxxhdpi", 16}};
inline constexpr int ANDROID_LAUNCHER_DP = 48;
// An adaptive icon's layers are 108 dp squares; the launcher's mask always shows the central
// circle of 66 dp.
inline constexpr int ANDROID_LAYER_DP = 108;
inline constexpr int ANDROID_SAFE_DP = 66;
inline constexpr int PLAY_STORE_SIZE = 512;

// An entry of an iOS app icon catalogue: the point size as Xcode writes it, the scale, the
// device family and the pixels of the file.
struct IosIcon {
  const char* size;
  int scale;
  const char* idiom;
  int pixels;
};
inline constexpr IosIcon IOS_ICONS[] = {
    {"20x20", 2, "iphone", 40},    {"20x20", 3, "iphone", 60},
    {"29x29", 2, "iphone", 58},    {"29x29", 3, "iphone", 87},
    {"40x40", 2, "iphone", 80},    {"40x40", 3, "iphone", 120},
    {"60x60", 2, "iphone", 120},   {"60x60", 3, "iphone", 180},
    {"20x20", 1, "ipad", 20},      {"20x20", 2, "ipad", 40},
    {"29x29", 1, "ipad", 29},      {"29x29", 2, "ipad", 58},
    {"40x40", 1, "ipad", 40},      {"40x40", 2, "ipad", 80},
    {"76x76", 1, "ipad", 76},      {"76x76", 2, "ipad", 152},
    {"83.5x83.5", 2, "ipad", 167}, {"1024x1024", 1, "ios-marketing", 1024},
};
// The one 1024 px icon that current Xcode builds every size from.
inline constexpr int IOS_SINGLE_SIZE = 1024;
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
  // Lines for the user about how the set was made (an opaque set put on white, say).
  std::vector<std::string> notes;
};

// The set's files for an application called `base_name`, each size made from `icon` by
// fit_and_pad (never from a smaller entry). Throws std::invalid_argument for an empty icon.
//   windows: NAME.ico with the ten WINDOWS_ICO_SIZES
//   macos:   NAME.icns with PNG entries from 16 to 1024 px, @2x types included
//   hicolor: hicolor/NxN/apps/NAME.png for each of HICOLOR_SIZES
//   web:     web/favicon.ico, web/apple-touch-icon.png (opaque, on white), web/icon-192.png,
//            web/icon-512.png, web/icon-maskable-512.png (opaque), web/site.webmanifest (name,
//            short_name, start_url ".", display "standalone" and the three icons); the two
//            opaque files on the plate's colour, else on white
//   android: android/res/mipmap-DENSITY/ic_launcher.png, ic_launcher_round.png and
//            ic_launcher_foreground.png for each density, the adaptive icon's XML in
//            android/res/mipmap-anydpi-v26, its background colour in android/res/values, and
//            android/playstore-icon.png
//   ios:     ios/AppIcon.appiconset/ with Contents.json and an opaque PNG for each pixel size
// With a plate, the macOS entries hold it at 824 of 1024 px, centred.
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

// The name users type for a set: "windows", "macos", "linux", "web", "android", "ios".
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
