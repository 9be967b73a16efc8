/*
 * Runs the desktop's cache tools after an install or removal, treating them as optional. The
 * refresh hands two argument vectors in turn to the runner it is given; the default runner spawns
 * the program, silences it and waits, so the second tool starts after the first has ended.
 */
#include "setup/cache_refresh.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace glimmora::setup {

void run_tool_quietly(const std::vector<std::string>& argv) {
  if (argv.empty())
    return;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0)
    return;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  // The argument array must end in a null pointer; the other entries borrow argv's strings.
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return;  // the tool is missing: nothing to refresh
  int status = 0;
  // A signal can interrupt the wait, so only EINTR repeats it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void refresh_caches(const ToolRunner& run_tool, const InstallPaths& paths) {
  if (!run_tool)
    return;
  try {
    run_tool({"update-desktop-database", paths.applications_dir.string()});
    run_tool({"gtk-update-icon-cache", "-f", "-t", paths.icon_theme_dir.string()});
  } catch (...) {
  }
}

}  // namespace glimmora::setup
