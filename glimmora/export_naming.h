// Where the window's exports write: the multi-size export's table, the names of its files beside
// the source picture, and the menu's names of the icon sets.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "glimmora/imaging/icon_set.h"
#include "glimmora/imaging/image.h"

namespace glimmora {

// The file format of an export row.
enum class ExportFormat { ico, png };

// One row of the multi-size export.
struct ExportRow {
  std::string_view name;
  imaging::Size size;
  std::string_view suffix;
  ExportFormat format;
};
inline constexpr ExportRow EXPORT_TABLE[] = {
    {"desktop", {256, 256}, "_desktop.ico", ExportFormat::ico},
    {"ui", {48, 48}, "_ui.png", ExportFormat::png},
    {"tooltip", {24, 24}, "_tooltip.png", ExportFormat::png},
};

// The file name of `path` without its last extension ("logo.final.png" -> "logo.final").
[[nodiscard]] std::string base_name_without_extension(std::string_view path);

// Where an export writes: a folder and the base name that its files' names start with.
struct ExportTarget {
  std::filesystem::path folder;
  std::string base_name;

  // Beside `source_path`, named after it: "/pics/logo.final.png" gives /pics and "logo.final".
  [[nodiscard]] static ExportTarget beside(std::string_view source_path);
};

// The three export paths for a target, in table order.
[[nodiscard]] std::vector<std::string> export_paths(const ExportTarget& target);

// The menu's name of an icon set: "Windows", "macOS", "Linux", "Web".
[[nodiscard]] std::string_view icon_set_label(imaging::IconSet set);

}  // namespace glimmora
