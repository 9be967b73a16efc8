#include "setup/installation.h"

#include <optional>
#include <system_error>
#include <vector>

#include "setup/earlier_installation.h"
#include "setup/file_steps.h"
#include "setup/file_tree.h"
#include "setup/staged_swap.h"

namespace glimmora::setup {

namespace {

// The hidden names the upgrade works with must be free of anything of the user's.
void check_staging_names_free(const InstallPaths& paths) {
  const std::vector<fs::path> foreign = foreign_staging_names(paths);
  if (foreign.empty())
    return;
  std::string names;
  for (const fs::path& name : foreign)
    names += (names.empty() ? "" : " and ") + name.string();
  throw InstallError("The target folder holds " + names +
                     ", which setup did not make but needs for the installation. Nothing was "
                     "changed: please move " +
                     (foreign.size() == 1 ? "it" : "them") + " away or choose another folder.");
}

// Everything that would stop the installation is found before anything is changed: the
// source, the target's kind, the menu paths, and what the target already holds. What an
// interrupted run left is put right on the way. Returns the source folder (none on a dry run
// without one).
std::optional<fs::path> check_before_installing(const InstallRequest& request,
                                                const InstallPaths& paths) {
  // A missing application folder leaves an earlier installation as it was. A dry run copies
  // nothing and needs no source.
  const std::optional<fs::path> source = find_source_folder(request.program_dir);
  if (!source && !request.dry_run) {
    throw InstallError("The application folder " + std::string(APP_BUNDLE) +
                       " was not found next to the installer in " + request.program_dir.string() +
                       ". Nothing was changed.");
  }
  if (source)
    check_source_apart(*source, paths.app_bundle);

  check_target_kind(paths.target);
  check_menu_paths(paths);
  std::error_code ec;
  if (fs::is_directory(paths.target, ec)) {
    check_staging_names_free(paths);
    const Mount mount = mount_of(paths.target);
    recover_interrupted_run(paths, mount);
    check_earlier_installation(paths);
    if (!fs::is_symlink(fs::symlink_status(paths.app_bundle, ec))) {
      if (const std::optional<std::string> obstacle = removal_obstacle(paths.app_bundle, mount))
        throw InstallError(*obstacle + ". Nothing was changed.");
    }
  }
  return source;
}

// Writes the menu icon (empty on a dry run) and the desktop entry.
void write_menu_entry(const InstallPaths& paths, const fs::path& home, bool dry_run) {
  constexpr fs::perms executable = static_cast<fs::perms>(0755);
  constexpr fs::perms readable = static_cast<fs::perms>(0644);
  create_folder(paths.applications_dir);
  create_folder(paths.icon_dir);
  if (dry_run) {
    write_file(paths.menu_icon, "", readable);
  } else {
    const fs::path icon = paths.app_bundle / ICON_FILE;
    std::error_code ec;
    if (fs::is_regular_file(icon, ec))
      write_file(paths.menu_icon, read_file(icon), readable);
  }
  write_file(paths.desktop_entry, desktop_entry_text(paths.launcher, home), executable);
}

}  // namespace

fs::path install(const InstallRequest& request) {
  const InstallPaths paths = install_paths(
      resolve_target(request.target, request.home, working_dir_or_current(request.working_dir)),
      request.home);
  const std::optional<fs::path> source = check_before_installing(request, paths);
  create_folder(paths.target);

  const std::optional<std::string> old_left =
      stage_and_swap(paths, source, request.dry_run, mount_of(paths.target));
  write_menu_entry(paths, request.home, request.dry_run);
  refresh_caches(request.run_tool, paths);
  if (old_left) {
    throw InstallError("Glimmora was installed to " + paths.target.string() +
                       ", but its earlier version, moved aside to " +
                       paths.old_app_bundle.string() + ", could not be removed: " + *old_left +
                       ". The next run of setup removes it.");
  }
  return paths.target;
}

}  // namespace glimmora::setup
