#include "setup/staged_swap.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "setup/entry_texts.h"
#include "setup/file_steps.h"
#include "setup/install_error.h"

namespace glimmora::setup {

bool recover_interrupted_run(const InstallPaths& paths, const Mount& mount) {
  bool left = false;
  if (exists_here(paths.old_app_bundle) && !exists_here(paths.app_bundle)) {
    if (exists_here(paths.launcher)) {
      // An upgrade stopped between its renames: the earlier application goes back.
      rename_or_fail(paths.old_app_bundle, paths.app_bundle);
    } else {
      // A removal stopped after the launcher went: it is finished.
      remove_tree(paths.old_app_bundle, mount);
    }
    left = true;
  }
  if (exists_here(paths.staged_app_bundle)) {
    // The new application was not complete or not yet in place: it is dropped, the launcher
    // first, so that a staged launcher alone always means the new application is in place.
    remove_tree(paths.staged_launcher, mount);
    remove_tree(paths.staged_app_bundle, mount);
    left = true;
  } else if (exists_here(paths.staged_launcher)) {
    // The new application is in place and its launcher, complete, was not yet: it follows.
    if (exists_here(paths.app_bundle)) {
      rename_or_fail(paths.staged_launcher, paths.launcher);
    } else {
      remove_tree(paths.staged_launcher, mount);
    }
    left = true;
  }
  if (exists_here(paths.old_app_bundle)) {
    // The new application is in place: the earlier one goes.
    remove_tree(paths.old_app_bundle, mount);
    left = true;
  }
  return left;
}

namespace {

// Removes the staged copies after a failure, the launcher first (see recover_interrupted_run).
// What cannot be removed now is put right by the next run.
void drop_staged(const InstallPaths& paths, const Mount& mount) {
  for (const fs::path& staged : {paths.staged_launcher, paths.staged_app_bundle}) {
    try {
      remove_tree(staged, mount);
    } catch (const InstallError&) {
    }
  }
}

// Copies the application into the staged folder, which it creates, and writes the staged
// launcher. Throws InstallError.
void stage(const InstallPaths& paths, const std::optional<fs::path>& source, bool dry_run) {
  if (::mkdir(paths.staged_app_bundle.c_str(), 0755) != 0)
    fail("Could not create the folder", paths.staged_app_bundle, errno);
  if (!dry_run) {
    try {
      copy_tree_into(*source, paths.staged_app_bundle);
    } catch (const InstallError& e) {
      throw InstallError("Could not copy the application from " + source->string() + " to " +
                         paths.app_bundle.string() + ": " + e.what() + ".");
    }
    struct stat st {};
    if (::stat(source->c_str(), &st) == 0)
      ::chmod(paths.staged_app_bundle.c_str(), st.st_mode & 07777);
  }
  write_new_file(paths.staged_launcher, launcher_text(paths.app_bundle), 0755);
}

// Renames the staged copies into place, the earlier app_bundle aside first. On failure every
// rename done is undone and the staged copies are dropped. Throws InstallError.
void swap_in(const InstallPaths& paths, bool had_bundle, const std::string& unchanged,
             const Mount& mount) {
  const auto undo = [&](const std::string& action, const fs::path& path, int err) {
    drop_staged(paths, mount);
    throw InstallError(action + " " + path.string() + ": " + std::generic_category().message(err) +
                       "." + unchanged);
  };
  if (had_bundle) {
    if (const int err = rename_entry(paths.app_bundle, paths.old_app_bundle); err != 0)
      undo("Could not move aside", paths.app_bundle, err);
  }
  if (const int err = rename_entry(paths.staged_app_bundle, paths.app_bundle); err != 0) {
    if (had_bundle)
      rename_entry(paths.old_app_bundle, paths.app_bundle);
    undo("Could not move the new application into", paths.app_bundle, err);
  }
  if (const int err = rename_entry(paths.staged_launcher, paths.launcher); err != 0) {
    rename_entry(paths.app_bundle, paths.staged_app_bundle);
    if (had_bundle)
      rename_entry(paths.old_app_bundle, paths.app_bundle);
    undo("Could not write", paths.launcher, err);
  }
}

}  // namespace

std::optional<std::string> stage_and_swap(const InstallPaths& paths,
                                          const std::optional<fs::path>& source, bool dry_run,
                                          const Mount& mount) {
  const bool had_bundle = exists_here(paths.app_bundle);
  const std::string unchanged =
      had_bundle ? " The earlier installation is unchanged." : " Nothing was installed.";
  try {
    stage(paths, source, dry_run);
  } catch (const InstallError& e) {
    drop_staged(paths, mount);
    const std::string reason = e.what();
    throw InstallError(reason + (reason.ends_with('.') ? "" : ".") + unchanged);
  }
  swap_in(paths, had_bundle, unchanged, mount);
  if (had_bundle) {
    try {
      remove_tree(paths.old_app_bundle, mount);
    } catch (const InstallError& e) {
      return e.what();
    }
  }
  return std::nullopt;
}

}  // namespace glimmora::setup
