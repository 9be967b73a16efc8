// The installation procedure of setup: plain file work, usable without a window or a display.
// This header gathers the procedure's parts: where to install (target_checks.h), what setup
// writes (entry_texts.h, install_paths.h), the removal (uninstall.h) and the caches
// (cache_refresh.h).
#pragma once

#include <filesystem>
#include <string>

#include "setup/cache_refresh.h"
#include "setup/entry_texts.h"
#include "setup/install_error.h"
#include "setup/install_paths.h"
#include "setup/target_checks.h"
#include "setup/uninstall.h"

namespace glimmora::setup {

struct InstallRequest {
  std::string target;    // the target folder as typed by the user
  fs::path home;         // the user's home folder
  fs::path program_dir;  // the folder that holds the installer's own program file
  fs::path working_dir;  // where a relative target counts from; empty: the current folder
  bool dry_run = false;  // write everything except the application itself
  ToolRunner run_tool = run_tool_quietly;
};

// Installs Glimmora and returns the absolute target folder. Throws InstallError on failure, with
// the message for the user. An app_bundle or launch.sh in the target that is not from an
// earlier installation by setup is never replaced: the installation is refused, as it is when
// one of the hidden staging names holds something setup did not make. The new application is
// copied beside the earlier one and swapped in by renames, so that a failure leaves the earlier
// installation as it was; what an interrupted run left is put right first.
fs::path install(const InstallRequest& request);

}  // namespace glimmora::setup
