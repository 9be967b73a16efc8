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

void check_no_obstacle(const fs::path& item, const Mount& mount,
                       const std::string& nothing_removed) {
  if (const std::optional<std::string> obstacle = removal_obstacle(item, mount))
    throw InstallError(*obstacle + "." + nothing_removed);
}

// What the menu entry is to this installation; when it runs it, checks that it and the menu
// icon can be removed. Throws InstallError for a folder at either path.
MenuEntry check_menu_entry(const InstallPaths& paths, const std::string& nothing_removed) {
  if (!exists_here(paths.desktop_entry))
    return MenuEntry::none;
  if (is_folder_here(paths.desktop_entry)) {
    throw InstallError("The menu entry " + paths.desktop_entry.string() +
                       " is a folder, not a file that setup wrote." + nothing_removed);
  }
  const std::optional<std::string> entry = own_file_text(paths.desktop_entry);
  const std::optional<fs::path> runs = entry ? desktop_entry_launcher(*entry) : std::nullopt;
  if (!runs)
    return MenuEntry::not_setups;
  if (!same_location(*runs, paths.launcher))
    return MenuEntry::another_installation;
  if (is_folder_here(paths.menu_icon)) {
    throw InstallError("The menu icon " + paths.menu_icon.string() +
                       " is a folder, not the icon that setup installed." + nothing_removed);
  }
  check_writable_folder(paths.applications_dir, nothing_removed);
  check_no_obstacle(paths.desktop_entry, mount_of(paths.applications_dir), nothing_removed);
  if (exists_here(paths.menu_icon)) {
    check_writable_folder(paths.icon_dir, nothing_removed);
    check_no_obstacle(paths.menu_icon, mount_of(paths.icon_dir), nothing_removed);
  }
  return MenuEntry::removed;
}

// Checks that the target holds an installation of ours and that all of it can be removed;
// returns what the menu entry is to it. Throws InstallError, `nothing_removed` closing the
// message. `mount` is the target's, none when the target is no folder.
MenuEntry check_removable_installation(const InstallPaths& paths, const std::optional<Mount>& mount,
                                       const std::string& nothing_removed) {
  std::error_code ec;
  const bool our_launcher = is_our_launcher(paths.launcher, paths.app_bundle);
  // A launcher whose app_bundle is gone is what a removal killed in between leaves.
  const bool has_program = fs::is_regular_file(paths.app_bundle / PROGRAM_NAME, ec) ||
                           (our_launcher && !exists_here(paths.app_bundle));
  if (!our_launcher || !has_program) {
    throw InstallError("The folder " + paths.target.string() +
                       " does not hold an installation of Glimmora (" +
                       (our_launcher ? "no app_bundle/Glimmora" : "no launch.sh written by setup") +
                       ")." + nothing_removed);
  }
  if (exists_here(paths.old_app_bundle)) {
    throw InstallError("The target folder holds " + paths.old_app_bundle.string() +
                       ", which setup did not make but needs for the removal." + nothing_removed +
                       " Please move it away and try again.");
  }
  const MenuEntry menu_entry = check_menu_entry(paths, nothing_removed);
  check_no_obstacle(paths.app_bundle, *mount, nothing_removed);
  check_no_obstacle(paths.launcher, *mount, nothing_removed);
  return menu_entry;
}

// Removes the target folder when nothing else is left in it; returns whether it went.
bool remove_if_empty(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_empty(folder, ec) || ec)
    return false;
  fs::remove(folder, ec);
  return !ec;
}

void remove_menu_entry(const InstallPaths& paths, MenuEntry menu_entry) {
  if (menu_entry == MenuEntry::removed) {
    remove_file(paths.menu_icon);
    remove_file(paths.desktop_entry);
  }
}

// The removal, in an order after which a crash leaves what the next run puts right: the menu
// icon before the entry that says it is ours, app_bundle moved aside before the launcher goes.
void remove_installation(const InstallPaths& paths, MenuEntry menu_entry, const Mount& mount) {
  remove_menu_entry(paths, menu_entry);
  move_aside(paths);
  remove_tree(paths.launcher, mount);
  remove_moved_aside(paths, mount);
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

  Recovery recovery;
  std::optional<Mount> mount;
  if (fs::is_directory(paths.target, ec)) {
    mount = mount_of(paths.target);
    recovery = recover_interrupted_run(paths, *mount);
  }

  UninstallResult result;
  result.target = paths.target;
  const std::string nothing_removed =
      recovery.anything_left ? " Only what an interrupted run of setup left was removed."
                             : " Nothing was removed.";
  if (recovery.finished_removal && !exists_here(paths.launcher) && !exists_here(paths.app_bundle)) {
    // Nothing of the installation is left but, in an unlikely case, its menu entry.
    result.finished_interrupted_removal = true;
    result.menu_entry = check_menu_entry(paths, nothing_removed);
    remove_menu_entry(paths, result.menu_entry);
  } else {
    result.menu_entry = check_removable_installation(paths, mount, nothing_removed);
    remove_installation(paths, result.menu_entry, *mount);
  }
  result.target_folder_removed = remove_if_empty(paths.target);
  refresh_caches(request.run_tool, paths);
  return result;
}

}  // namespace glimmora::setup
