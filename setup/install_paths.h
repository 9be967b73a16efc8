// The names and paths an installation writes, derived from the target and the home folder.
#pragma once

#include <filesystem>
#include <string_view>

namespace glimmora::setup {

namespace fs = std::filesystem;

inline constexpr std::string_view APP_BUNDLE = "app_bundle";
inline constexpr std::string_view PROGRAM_NAME = "Glimmora";
inline constexpr std::string_view ICON_FILE = "Glimmora_Icon.png";
inline constexpr std::string_view LAUNCHER_FILE = "launch.sh";
inline constexpr std::string_view DESKTOP_FILE = "glimmora.desktop";
inline constexpr std::string_view MENU_ICON_FILE = "glimmora.png";
inline constexpr std::string_view DEFAULT_FOLDER_NAME = "Glimmora";
// An upgrade copies the new application and its launcher to these hidden names in the target
// first and swaps them in by renames when they are complete; the earlier app_bundle waits under
// OLD_APP_BUNDLE until the new one is in place. A later run finds them only after a crash.
inline constexpr std::string_view STAGED_APP_BUNDLE = ".app_bundle.new";
inline constexpr std::string_view STAGED_LAUNCHER = ".launch.sh.new";
inline constexpr std::string_view OLD_APP_BUNDLE = ".app_bundle.old";
// The hidden folders are setup's only while they hold this file, written into a staged folder
// before anything else and into app_bundle before it is moved aside, and removed last. A folder
// of a hidden name without it, or a staged launcher that is not of setup's form, is the user's
// and is left alone.
inline constexpr std::string_view STAGING_MARK = ".made-by-glimmora-setup";

// Every path the installation writes, derived from the resolved target and the home folder.
struct InstallPaths {
  fs::path target;
  fs::path app_bundle;
  fs::path launcher;
  fs::path staged_app_bundle;
  fs::path staged_launcher;
  fs::path old_app_bundle;
  fs::path applications_dir;
  fs::path desktop_entry;
  fs::path icon_theme_dir;
  fs::path icon_dir;
  fs::path menu_icon;
};

[[nodiscard]] InstallPaths install_paths(const fs::path& target, const fs::path& home);

}  // namespace glimmora::setup
