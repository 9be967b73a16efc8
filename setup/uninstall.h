// Removing an installation of setup's again.
#pragma once

#include <filesystem>
#include <string>

#include "setup/cache_refresh.h"

namespace glimmora::setup {

namespace fs = std::filesystem;

struct UninstallRequest {
  std::string target;    // the target folder as typed; resolved as for an installation
  fs::path home;         // the user's home folder
  fs::path working_dir;  // where a relative target counts from; empty: the current folder
  ToolRunner run_tool = run_tool_quietly;
};

// What became of the menu entry (and the menu icon with it).
enum class MenuEntry {
  removed,               // it ran this installation: the entry and the icon are gone
  another_installation,  // it runs another installation of setup's and stays, the icon too
  not_setups,            // a file or link that setup did not write stays, the icon too
  none,                  // there is no menu entry; the icon, if any, is not known to be ours
};

struct UninstallResult {
  fs::path target;  // the absolute target folder
  MenuEntry menu_entry = MenuEntry::none;
  bool target_folder_removed = false;  // false: the folder still holds other files
  // The run found a removal that had been killed after its launcher went, and finished it.
  bool finished_interrupted_removal = false;
};

// Removes what an installation wrote into `target`: app_bundle (a symbolic link only as a link),
// launch.sh, and, when the menu entry runs this launch.sh, the entry and the menu icon; then the
// target folder when nothing else is left in it, and refreshes the caches. What an interrupted
// installation or removal left is first put right; a removal killed after its launcher went is
// finished, and that is a success. Everything is checked before anything is removed: it throws
// InstallError, having removed nothing, when the target holds no installation of ours (no
// launch.sh of setup's form, or an app_bundle without Glimmora), when a file or folder in
// app_bundle, the launcher, the entry or the icon cannot be removed (a mount on it, no right to
// remove it), when the menu entry's or the menu icon's path is a folder, or when a hidden name
// setup needs for the removal holds something of the user's. The removal never follows a
// symbolic link, and hidden names that setup did not make are left alone.
UninstallResult uninstall(const UninstallRequest& request);

}  // namespace glimmora::setup
