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

struct UninstallResult {
  fs::path target;                     // the absolute target folder
  bool menu_entry_removed = false;     // false: the menu entry runs another installation
  bool target_folder_removed = false;  // false: the folder still holds other files
};

// Removes what an installation wrote into `target`: app_bundle (a symbolic link only as a link),
// launch.sh, and, when the menu entry runs this launch.sh, the entry and the menu icon; then the
// target folder when nothing else is left in it, and refreshes the caches. What an interrupted
// installation or removal left is first put right. Everything is checked before anything is
// removed: it throws InstallError, having removed nothing, when the target holds no installation
// of ours (no launch.sh of setup's form, or no app_bundle/Glimmora), when a folder in app_bundle
// is another file system's mount point or may not be emptied, or when the menu icon's path is a
// folder. The removal never follows a symbolic link.
UninstallResult uninstall(const UninstallRequest& request);

}  // namespace glimmora::setup
