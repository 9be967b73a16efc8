#include "setup/uninstall.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "setup/earlier_installation.h"
#include "setup/entry_texts.h"
#include "setup/file_steps.h"
#include "setup/file_tree.h"
#include "setup/install_error.h"
#include "setup/staged_swap.h"
#include "setup/target_checks.h"

namespace glimmora::setup {

namespace {

// Whether the folder may have entries added and removed.
void check_writable_folder(const fs::path& folder, const std::string& nothing_removed) {
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    throw InstallError("Could not remove the files in " + folder.string() + ": " +
                       std::generic_category().message(errno) + "." + nothing_removed);
  }
}

// Checks that the target holds an installation of ours and that all of it can be removed;
// returns whether the menu entry runs it. Throws InstallError, `nothing_removed` closing the
// message. `mount` is the target's, none when the target is no folder.
bool check_removable_installation(const InstallPaths& paths, const std::optional<Mount>& mount,
                                  const std::string& nothing_removed) {
  std::error_code ec;
  const bool our_launcher = is_our_launcher(paths.launcher, paths.app_bundle);
  const bool has_program = fs::is_regular_file(paths.app_bundle / PROGRAM_NAME, ec);
  if (!our_launcher || !has_program) {
    throw InstallError("The folder " + paths.target.string() +
                       " does not hold an installation of Glimmora (" +
                       (our_launcher ? "no app_bundle/Glimmora" : "no launch.sh written by setup") +
                       ")." + nothing_removed);
  }
  const std::optional<std::string> entry = own_file_text(paths.desktop_entry);
  const bool our_entry = entry && desktop_entry_runs(*entry, paths.launcher);
  if (our_entry) {
    if (is_folder_here(paths.menu_icon)) {
      throw InstallError("The menu icon " + paths.menu_icon.string() +
                         " is a folder, not the icon that setup installed." + nothing_removed);
    }
    check_writable_folder(paths.applications_dir, nothing_removed);
    if (exists_here(paths.menu_icon))
      check_writable_folder(paths.icon_dir, nothing_removed);
  }
  for (const fs::path& item : {paths.app_bundle, paths.launcher}) {
    if (const std::optional<std::string> obstacle = removal_obstacle(item, *mount))
      throw InstallError(*obstacle + "." + nothing_removed);
  }
  return our_entry;
}

// Removes the target folder when nothing else is left in it; returns whether it went.
bool remove_if_empty(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_empty(folder, ec) || ec)
    return false;
  fs::remove(folder, ec);
  return !ec;
}

}  // namespace

UninstallResult uninstall(const UninstallRequest& request) {
  const fs::path typed =
      resolve_target(request.target, request.home, working_dir_or_current(request.working_dir));
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(typed, ec);
  if (ec)
    fail("Could not inspect", typed, ec);
  const InstallPaths paths = install_paths(real, request.home);

  bool recovered = false;
  std::optional<Mount> mount;
  if (fs::is_directory(paths.target, ec)) {
    mount = mount_of(paths.target);
    recovered = recover_interrupted_run(paths, *mount);
  }

  // Everything is checked before anything is removed.
  const std::string nothing_removed =
      recovered ? " Only what an interrupted run of setup left was removed."
                : " Nothing was removed.";
  const bool our_entry = check_removable_installation(paths, mount, nothing_removed);

  // The removal, in an order after which a crash leaves what the next run puts right: the menu
  // icon before the entry that says it is ours, app_bundle renamed aside before the launcher
  // goes.
  UninstallResult result;
  result.target = paths.target;
  if (our_entry) {
    remove_file(paths.menu_icon);
    remove_file(paths.desktop_entry);
    result.menu_entry_removed = true;
  }
  rename_or_fail(paths.app_bundle, paths.old_app_bundle);
  remove_tree(paths.launcher, *mount);
  remove_tree(paths.old_app_bundle, *mount);
  result.target_folder_removed = remove_if_empty(paths.target);
  refresh_caches(request.run_tool, paths);
  return result;
}

}  // namespace glimmora::setup
