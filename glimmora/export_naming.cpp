/*
 * Derives export paths from the source path's text alone, without touching the disk, and labels
 * the icon sets for the menu.
 */
#include "glimmora/export_naming.h"

#include <filesystem>

namespace glimmora {

std::string base_name_without_extension(std::string_view path) {
  return std::filesystem::path(path).stem().string();
}

ExportTarget ExportTarget::beside(std::string_view source_path) {
  // A bare "logo.png" has an empty parent, so its exports get relative paths such as
  // "logo_desktop.ico".
  return {std::filesystem::path(source_path).parent_path(),
          base_name_without_extension(source_path)};
}

std::vector<std::string> export_paths(const ExportTarget& target) {
  std::vector<std::string> paths;
  for (const ExportRow& row : EXPORT_TABLE) {
    // The suffix is joined to the name first, because the slash operator would make it a separate
    // path component.
    paths.push_back((target.folder / (target.base_name + std::string(row.suffix))).string());
  }
  return paths;
}

std::string_view icon_set_label(imaging::IconSet set) {
  switch (set) {
    case imaging::IconSet::windows:
      return "Windows";
    case imaging::IconSet::macos:
      return "macOS";
    case imaging::IconSet::hicolor:
      return "Linux";
    case imaging::IconSet::web:
      return "Web";
    case imaging::IconSet::android:
      return "Android";
    case imaging::IconSet::ios:
      return "iOS";
  }
  // Reached only when the value matches no case above.
  return "";
}

}  // namespace glimmora
