// Recognising what an earlier run of setup wrote into the target and the menu folders, and
// refusing, before anything is changed, what setup did not write.
#pragma once

#include <filesystem>

#include "setup/install_paths.h"

namespace glimmora::setup {

// Whether `launcher` is a regular file holding a launcher of setup's form that enters
// `app_bundle`, however either spells the folder.
[[nodiscard]] bool is_our_launcher(const fs::path& launcher, const fs::path& app_bundle);

// Refuses an app_bundle or launch.sh in the target that is not from an earlier installation by
// setup: one is when launch.sh is a launcher of setup's form that enters this app_bundle and
// app_bundle holds the program (or nothing, as after a dry run). Throws InstallError.
void check_earlier_installation(const InstallPaths& paths);

// The menu entry and the menu icon are replaced on every installation; a folder of either name
// is refused before anything is changed. Throws InstallError.
void check_menu_paths(const InstallPaths& paths);

}  // namespace glimmora::setup
