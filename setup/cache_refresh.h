// Refreshing the desktop's caches after the menu entry and icon changed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "setup/install_paths.h"

namespace glimmora::setup {

// Runs an external program given as an argument vector (argv[0] looked up in PATH) and waits for
// it. Implementations ignore the outcome: a missing or failing tool is not an error.
using ToolRunner = std::function<void(const std::vector<std::string>& argv)>;

// The default ToolRunner: posix_spawnp without a shell, standard input, output and error on
// /dev/null, outcome ignored.
void run_tool_quietly(const std::vector<std::string>& argv);

// Runs update-desktop-database on the applications folder, then gtk-update-icon-cache on the
// icon theme. A courtesy to the desktop: it never fails, and does nothing without a runner.
void refresh_caches(const ToolRunner& run_tool, const InstallPaths& paths);

}  // namespace glimmora::setup
