// Replacing the application in the target so that a failure or a crash at any point leaves the
// earlier installation or the new one, each whole: the new copy is staged under hidden names and
// swapped in by renames, and what a killed run left is put right by the next one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "setup/file_tree.h"
#include "setup/install_paths.h"

namespace glimmora::setup {

// Puts right what a run of setup that was killed left in the target, so that it holds the
// earlier installation or the new one, each whole, and none of the hidden names. An upgrade
// stages app_bundle and then launch.sh, renames app_bundle to the old name, the staged
// app_bundle and then the staged launch.sh into place and removes the old app_bundle; a removal
// renames app_bundle to the old name, removes launch.sh and then the old app_bundle. Returns
// whether anything was left.
bool recover_interrupted_run(const InstallPaths& paths, const Mount& mount);

// Copies the new application (from `source`; nothing on a dry run) and its launcher to their
// staged names, then swaps them in by renames. On failure it throws InstallError, the staged
// copies are removed and the earlier installation is as it was. Returns what stopped the earlier
// app_bundle's removal, once the new one is in place.
std::optional<std::string> stage_and_swap(const InstallPaths& paths,
                                          const std::optional<fs::path>& source, bool dry_run,
                                          const Mount& mount);

}  // namespace glimmora::setup
