/*
 * Joins the fixed names of the header to the target and the home folder; it builds paths only and
 * does not touch the disk.
 */
#include "setup/install_paths.h"

namespace glimmora::setup {

InstallPaths install_paths(const fs::path& target, const fs::path& home) {
  InstallPaths paths;
  paths.target = target;
  paths.app_bundle = target / APP_BUNDLE;
  paths.launcher = target / LAUNCHER_FILE;
  // The hidden names lie in the target beside the final ones because the swap works by renames,
  // which cannot cross file systems.
  paths.staged_app_bundle = target / STAGED_APP_BUNDLE;
  paths.staged_launcher = target / STAGED_LAUNCHER;
  paths.old_app_bundle = target / OLD_APP_BUNDLE;
  paths.applications_dir = home / ".local/share/applications";
  paths.desktop_entry = paths.applications_dir / DESKTOP_FILE;
  paths.icon_theme_dir = home / ".local/share/icons/hicolor";
  paths.icon_dir = paths.icon_theme_dir / "256x256/apps";
  paths.menu_icon = paths.icon_dir / MENU_ICON_FILE;
  return paths;
}

}  // namespace glimmora::setup
