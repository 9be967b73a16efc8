// Replacing the application in the target so that a failure or a crash at any point leaves the
// earlier installation or the new one, each whole: the new copy is staged under hidden names and
// swapped in by renames, and what a killed run left is put right by the next one. The hidden
// names are setup's only when setup marked them (see STAGING_MARK); anything else of those names
// is the user's and never renamed or removed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "setup/file_tree.h"
#include "setup/install_paths.h"

namespace glimmora::setup {

// The hidden names in the target that exist and are not setup's: a folder without the mark, a
// symbolic link, a staged launcher that is not a launcher of setup's form for this target.
[[nodiscard]] std::vector<fs::path> foreign_staging_names(const InstallPaths& paths);

struct Recovery {
  bool anything_left = false;     // a killed run had left something, now put right
  bool finished_removal = false;  // a removal had been killed after its launcher went
};

// Puts right what a run of setup that was killed left in the target, so that it holds the
// earlier installation or the new one, each whole, and none of setup's hidden names. An upgrade
// stages app_bundle and then launch.sh, renames app_bundle to the old name, the staged
// app_bundle and then the staged launch.sh into place and removes the old app_bundle; a removal
// renames app_bundle to the old name, removes launch.sh and then the old app_bundle. Hidden names
// that are not setup's are left as they are.
Recovery recover_interrupted_run(const InstallPaths& paths, const Mount& mount);

// Copies the new application (from `source`; nothing on a dry run) and its launcher to their
// staged names, then swaps them in by renames. On failure it throws InstallError, the staged
// copies are removed and the earlier installation is as it was. Returns what stopped the earlier
// app_bundle's removal, once the new one is in place. The hidden names must not be in use by
// anything but setup (see foreign_staging_names).
std::optional<std::string> stage_and_swap(const InstallPaths& paths,
                                          const std::optional<fs::path>& source, bool dry_run,
                                          const Mount& mount);

// Removes app_bundle for an uninstallation in two steps, so that a removal killed in between is
// finished by the next run: `move_aside` marks app_bundle and renames it to the old name (a
// symbolic link is removed at once), `remove_moved_aside` removes it once the launcher is gone.
void move_aside(const InstallPaths& paths);
void remove_moved_aside(const InstallPaths& paths, const Mount& mount);

}  // namespace glimmora::setup
