#include "setup/staged_swap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "setup/earlier_installation.h"
#include "setup/entry_texts.h"
#include "setup/file_steps.h"
#include "setup/install_error.h"

namespace glimmora::setup {

namespace {

constexpr std::string_view MARK_TEXT =
    "setup made this folder while it installed or removed Glimmora and removes it again.\n";

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

// Whether `folder` is a folder (not a link) that holds setup's mark.
bool is_marked(const fs::path& folder) {
  std::error_code ec;
  return is_real_folder(folder) &&
         fs::is_regular_file(fs::symlink_status(folder / STAGING_MARK, ec));
}

// Writes the mark into the folder `folder`; nothing when it is there already.
void mark(const fs::path& folder) {
  if (!is_marked(folder))
    write_new_file(folder / STAGING_MARK, MARK_TEXT, 0644);
}

// Removes the mark from `folder`, which has stopped being a hidden copy; a failure leaves only
// the small file.
void unmark(const fs::path& folder) {
  if (is_marked(folder))
    ::unlink((folder / STAGING_MARK).c_str());
}

// Removes a marked folder, its mark last, so that a removal cut short leaves a marked folder.
void remove_marked(const fs::path& folder, const Mount& mount) {
  remove_tree(folder, mount, std::string(STAGING_MARK));
}

bool is_our_staged_launcher(const InstallPaths& paths) {
  return is_our_launcher(paths.staged_launcher, paths.app_bundle);
}

}  // namespace

std::vector<fs::path> foreign_staging_names(const InstallPaths& paths) {
  std::vector<fs::path> foreign;
  for (const fs::path& folder : {paths.staged_app_bundle, paths.old_app_bundle}) {
    if (exists_here(folder) && !is_marked(folder))
      foreign.push_back(folder);
  }
  if (exists_here(paths.staged_launcher) && !is_our_staged_launcher(paths))
    foreign.push_back(paths.staged_launcher);
  return foreign;
}

Recovery recover_interrupted_run(const InstallPaths& paths, const Mount& mount) {
  Recovery recovery;
  if (is_marked(paths.old_app_bundle) && !exists_here(paths.app_bundle)) {
    if (exists_here(paths.launcher)) {
      // An upgrade stopped between its renames: the earlier application goes back.
      rename_or_fail(paths.old_app_bundle, paths.app_bundle);
      unmark(paths.app_bundle);
    } else {
      // A removal stopped after the launcher went: it is finished.
      remove_marked(paths.old_app_bundle, mount);
      recovery.finished_removal = true;
    }
    recovery.anything_left = true;
  }
  if (is_marked(paths.staged_app_bundle)) {
    // The new application was not complete or not yet in place: it is dropped, the launcher
    // first, so that a staged launcher alone always means the new application is in place.
    if (is_our_staged_launcher(paths))
      remove_tree(paths.staged_launcher, mount);
    remove_marked(paths.staged_app_bundle, mount);
    recovery.anything_left = true;
  } else if (is_our_staged_launcher(paths)) {
    // The new application is in place and its launcher, complete, was not yet: it follows.
    if (exists_here(paths.app_bundle)) {
      rename_or_fail(paths.staged_launcher, paths.launcher);
    } else {
      remove_tree(paths.staged_launcher, mount);
    }
    recovery.anything_left = true;
  }
  if (is_marked(paths.old_app_bundle)) {
    // The new application is in place: the earlier one goes.
    remove_marked(paths.old_app_bundle, mount);
    recovery.anything_left = true;
  }
  // A mark written just before a rename that did not happen, or carried into place by one.
  if (is_our_launcher(paths.launcher, paths.app_bundle))
    unmark(paths.app_bundle);
  return recovery;
}

namespace {

// Removes the staged copies after a failure, the launcher first (see recover_interrupted_run).
// What cannot be removed now is put right by the next run.
void drop_staged(const InstallPaths& paths, const Mount& mount) {
  try {
    if (is_our_staged_launcher(paths))
      remove_tree(paths.staged_launcher, mount);
    if (is_marked(paths.staged_app_bundle))
      remove_marked(paths.staged_app_bundle, mount);
  } catch (const InstallError&) {
  }
}

// Creates the staged folder and marks it, copies the application into it and writes the staged
// launcher (whole or not at all, so that a launcher of setup's form is always complete). Throws
// InstallError.
void stage(const InstallPaths& paths, const std::optional<fs::path>& source, bool dry_run) {
  if (::mkdir(paths.staged_app_bundle.c_str(), 0755) != 0)
    fail("Could not create the folder", paths.staged_app_bundle, errno);
  mark(paths.staged_app_bundle);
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
  write_file(paths.staged_launcher, launcher_text(paths.app_bundle), static_cast<fs::perms>(0755));
}

// Moves the earlier app_bundle, marked first, aside to the old name; a symbolic link is moved
// as it is. Returns the error of the rename, or 0.
int move_earlier_aside(const InstallPaths& paths) {
  const bool folder = is_real_folder(paths.app_bundle);
  if (folder)
    mark(paths.app_bundle);
  const int err = rename_entry(paths.app_bundle, paths.old_app_bundle);
  if (err != 0 && folder)
    unmark(paths.app_bundle);
  return err;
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
  const auto put_back = [&] {
    if (had_bundle && rename_entry(paths.old_app_bundle, paths.app_bundle) == 0)
      unmark(paths.app_bundle);
  };
  if (had_bundle) {
    if (const int err = move_earlier_aside(paths); err != 0)
      undo("Could not move aside", paths.app_bundle, err);
  }
  if (const int err = rename_entry(paths.staged_app_bundle, paths.app_bundle); err != 0) {
    put_back();
    undo("Could not move the new application into", paths.app_bundle, err);
  }
  if (const int err = rename_entry(paths.staged_launcher, paths.launcher); err != 0) {
    rename_entry(paths.app_bundle, paths.staged_app_bundle);
    put_back();
    undo("Could not write", paths.launcher, err);
  }
  unmark(paths.app_bundle);  // the staged folder's mark came along
}

// Removes the earlier app_bundle moved aside: a marked folder, or a symbolic link.
void remove_old(const InstallPaths& paths, const Mount& mount) {
  if (is_marked(paths.old_app_bundle)) {
    remove_marked(paths.old_app_bundle, mount);
  } else {
    remove_file(paths.old_app_bundle);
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
      remove_old(paths, mount);
    } catch (const InstallError& e) {
      return e.what();
    }
  }
  return std::nullopt;
}

void move_aside(const InstallPaths& paths) {
  if (!is_real_folder(paths.app_bundle)) {
    remove_file(paths.app_bundle);  // a link goes at once: removing it is one step
    return;
  }
  if (const int err = move_earlier_aside(paths); err != 0)
    fail("Could not rename " + paths.app_bundle.string() + " to", paths.old_app_bundle, err);
}

void remove_moved_aside(const InstallPaths& paths, const Mount& mount) {
  if (is_marked(paths.old_app_bundle))
    remove_marked(paths.old_app_bundle, mount);
}

}  // namespace glimmora::setup
