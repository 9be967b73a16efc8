#include "setup/installation.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "glimmora/version.h"

#include "glimmora/imaging/atomic_write.h"

extern char** environ;

namespace glimmora::setup {

namespace {

[[noreturn]] void fail(const std::string& action, const fs::path& path, const std::error_code& ec) {
  throw InstallError(action + " " + path.string() + ": " + ec.message());
}

// True when `inner` is `outer` or lies below it; both must be absolute and free of "." and "..".
bool is_same_or_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty())
      continue;  // a trailing separator
    if (i == inner.end() || *i != *o)
      return false;
  }
  return true;
}

// Writes `content` to `path` with `mode` through the project's atomic writer: a failure never
// leaves a half-written file in place of a good one. The installation owns the files it writes: a
// symbolic link found at one of them is replaced rather than followed out of the installation.
void write_file(const fs::path& path, std::string_view content, fs::perms mode) {
  try {
    imaging::write_file_atomically(path, content, mode, imaging::LinkHandling::replace);
  } catch (const std::system_error& e) {
    fail("Could not write", path, e.code());
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    fail("Could not read", path, std::error_code(errno, std::generic_category()));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad())
    fail("Could not read", path, std::make_error_code(std::errc::io_error));
  return bytes;
}

// A target that exists must be a folder.
void check_target_kind(const fs::path& target) {
  std::error_code ec;
  auto status = fs::status(target, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    fail("Could not inspect", target, ec);
  if (fs::exists(status) && !fs::is_directory(status)) {
    throw InstallError("The target " + target.string() +
                       " already exists and is not a folder. Please choose a folder.");
  }
}

// Removes the earlier installation in the target: app_bundle (a symbolic link is removed, never
// what it points to) and launch.sh. Nothing else in the target is touched.
void remove_earlier_installation(const InstallPaths& paths) {
  for (const fs::path& item : {paths.app_bundle, paths.launcher}) {
    std::error_code ec;
    auto status = fs::symlink_status(item, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      fail("Could not inspect", item, ec);
    if (!fs::exists(status))
      continue;
    if (fs::is_directory(status) && item == paths.app_bundle) {
      fs::remove_all(item, ec);
    } else {
      fs::remove(item, ec);
    }
    if (ec)
      fail("Could not remove the earlier installation at", item, ec);
  }
}

void create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    fail("Could not create the folder", folder, ec);
}

// Refuses a target whose app_bundle would be the source folder, lie inside it or contain it:
// replacing the earlier installation would then delete or recurse into what is being copied.
void check_source_apart(const fs::path& source, const fs::path& app_bundle) {
  std::error_code ec;
  fs::path real_source = fs::canonical(source, ec);
  if (ec)
    fail("Could not read the application folder", source, ec);
  fs::path parent = fs::weakly_canonical(app_bundle.parent_path(), ec);
  if (ec)
    fail("Could not inspect", app_bundle.parent_path(), ec);
  fs::path real_destination = parent / APP_BUNDLE;
  if (is_same_or_inside(real_destination, real_source) ||
      is_same_or_inside(real_source, real_destination)) {
    throw InstallError("The target folder " + app_bundle.parent_path().string() +
                       " overlaps the application folder that is being installed (" +
                       real_source.string() + "). Please choose another folder.");
  }
}

}  // namespace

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
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return;  // the tool is missing: nothing to refresh
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

InstallPaths install_paths(const fs::path& target, const fs::path& home) {
  InstallPaths paths;
  paths.target = target;
  paths.app_bundle = target / APP_BUNDLE;
  paths.launcher = target / LAUNCHER_FILE;
  paths.applications_dir = home / ".local/share/applications";
  paths.desktop_entry = paths.applications_dir / DESKTOP_FILE;
  paths.icon_theme_dir = home / ".local/share/icons/hicolor";
  paths.icon_dir = paths.icon_theme_dir / "256x256/apps";
  paths.menu_icon = paths.icon_dir / MENU_ICON_FILE;
  return paths;
}

fs::path resolve_target(std::string_view typed, const fs::path& home, const fs::path& working_dir) {
  if (typed.empty())
    throw InstallError("Please enter a target folder.");
  if (typed.find('\n') != std::string_view::npos) {
    throw InstallError(
        "The target folder name contains a line break, which cannot be written into the "
        "launcher script and the menu entry. Please choose another folder.");
  }
  if (typed.find('\0') != std::string_view::npos) {
    throw InstallError(
        "The target folder name contains a NUL character, which no file name can hold. "
        "Please choose another folder.");
  }
  // Tab and carriage return have escapes in a desktop entry; other control characters have none
  // and would make the menu entry invalid.
  for (char c : typed) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7f) {
      throw InstallError(
          "The target folder name contains a control character, which cannot be written into "
          "the menu entry. Please choose another folder.");
    }
  }
  fs::path path;
  if (typed == "~") {
    path = home;
  } else if (typed.starts_with("~/")) {
    path = home / typed.substr(2);
  } else {
    path = fs::path(typed);
  }
  if (path.is_relative())
    path = working_dir / path;
  return path;
}

std::string shell_double_quote_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '"' || c == '$' || c == '`')
      out += '\\';
    out += c;
  }
  return out;
}

std::string launcher_text(const fs::path& app_bundle) {
  // The loop rotates the arguments once, giving each relative one the caller's folder in front.
  return "#!/bin/bash\n"
         "# Names relative to the caller's folder keep naming the caller's files after the cd.\n"
         "for arg; do case $arg in /* | -*) ;; *) arg=$PWD/$arg ;; esac; set -- \"$@\" \"$arg\"; "
         "shift; done\n"
         "cd \"" +
         shell_double_quote_escape(app_bundle.string()) + "\" && ./" + std::string(PROGRAM_NAME) +
         " \"$@\"\n";
}

std::string launcher_text_without_arguments(const fs::path& app_bundle) {
  return "#!/bin/bash\ncd \"" + shell_double_quote_escape(app_bundle.string()) + "\" && ./" +
         std::string(PROGRAM_NAME) + "\n";
}

namespace {

// `text` with the escapes of a desktop entry's string values, and % doubled so it is no field
// code.
std::string desktop_string_escape(std::string_view text) {
  std::string value;
  for (char c : text) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      case '%':
        value += "%%";
        break;
      default:
        value += c;
    }
  }
  return value;
}

// The launcher quoted as one argument of the Exec key: " ` $ \ escaped, then the string escapes.
std::string quoted_launcher(const fs::path& launcher) {
  return desktop_string_escape("\"" + shell_double_quote_escape(launcher.string()) + "\"");
}

}  // namespace

std::string desktop_exec_value(const fs::path& launcher) {
  const bool holds_percent = launcher.string().find('%') != std::string::npos;
  return (holds_percent ? "env " : "") + quoted_launcher(launcher) + " %f";
}

std::string desktop_entry_lines(std::string_view exec, std::string_view try_exec,
                                std::string_view icon) {
  std::string text =
      "[Desktop Entry]\n"
      "Version=1.0\n"
      "Type=Application\n"
      "Name=Glimmora\n"
      "Comment=Polished Asset Icon Design Pipeline by Quenwick\n"
      "Exec=";
  text += exec;
  text += "\n";
  if (!try_exec.empty()) {
    text += "TryExec=";
    text += try_exec;
    text += "\n";
  }
  text += "Icon=";
  text += icon;
  text +=
      "\n"
      "Terminal=false\n"
      "StartupWMClass=glimmora\n"
      "Categories=Development;Graphics;\n"
      "MimeType=";
  text += MIME_TYPES;
  text += "\n";
  return text;
}

std::string desktop_entry_text(const fs::path& launcher) {
  return desktop_entry_lines(desktop_exec_value(launcher), "", "glimmora");
}

bool desktop_entry_runs(std::string_view entry, const fs::path& launcher) {
  for (const std::string& exec : {desktop_exec_value(launcher), quoted_launcher(launcher)}) {
    const std::string line = "\nExec=" + exec + "\n";
    if (entry.find(line) != std::string_view::npos)
      return true;
  }
  return false;
}

std::optional<fs::path> find_source_folder(const fs::path& program_dir) {
  // The candidates in their fixed order. A self-unpacking build would add its unpack folder as
  // the second one; Glimmora ships as a plain folder, so that candidate never applies.
  if (program_dir.empty())
    return std::nullopt;  // the installer could not find itself
  const fs::path candidates[] = {
      fs::absolute(program_dir / APP_BUNDLE),
      program_dir / ".." / APP_BUNDLE,
  };
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    if (fs::is_directory(candidate, ec))
      return candidate;
  }
  return std::nullopt;
}

fs::path own_program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec)
    fail("Could not find the installer's own program file", "/proc/self/exe", ec);
  return exe.parent_path();
}

fs::path home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return fs::current_path();
}

bool headless_testing_requested() {
  const char* value = std::getenv(HEADLESS_TESTING_VARIABLE);
  return value != nullptr && std::string_view(value) == "1";
}

namespace {

fs::path working_dir_or_current(const fs::path& working_dir) {
  if (!working_dir.empty())
    return working_dir;
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec)
    fail("Could not find the current folder", ".", ec);
  return current;
}

// Refreshing the caches is a courtesy to the desktop: it never fails the procedure.
void refresh_caches(const ToolRunner& run_tool, const InstallPaths& paths) {
  if (!run_tool)
    return;
  try {
    run_tool({"update-desktop-database", paths.applications_dir.string()});
    run_tool({"gtk-update-icon-cache", "-f", "-t", paths.icon_theme_dir.string()});
  } catch (...) {
  }
}

// The text of `path` when it is a regular file (not a link), else nothing.
std::optional<std::string> own_file_text(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec)))
    return std::nullopt;
  return read_file(path);
}

void remove_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec)
    fail("Could not remove", path, ec);
}

}  // namespace

UninstallResult uninstall(const UninstallRequest& request) {
  const InstallPaths paths = install_paths(
      resolve_target(request.target, request.home, working_dir_or_current(request.working_dir)),
      request.home);

  // Everything is checked before anything is removed.
  const std::optional<std::string> launcher = own_file_text(paths.launcher);
  const bool our_launcher =
      launcher && (*launcher == launcher_text(paths.app_bundle) ||
                   *launcher == launcher_text_without_arguments(paths.app_bundle));
  std::error_code ec;
  const bool has_program = fs::is_regular_file(paths.app_bundle / PROGRAM_NAME, ec);
  if (!our_launcher || !has_program) {
    throw InstallError("The folder " + paths.target.string() +
                       " does not hold an installation of Glimmora (" +
                       (our_launcher ? "no app_bundle/Glimmora" : "no launch.sh written by setup") +
                       "). Nothing was removed.");
  }
  const std::optional<std::string> entry = own_file_text(paths.desktop_entry);
  const bool our_entry = entry && desktop_entry_runs(*entry, paths.launcher);

  remove_earlier_installation(paths);
  UninstallResult result;
  result.target = paths.target;
  if (our_entry) {
    remove_file(paths.desktop_entry);
    remove_file(paths.menu_icon);
    result.menu_entry_removed = true;
  }
  // The folder goes only when nothing else is left in it.
  if (fs::is_empty(paths.target, ec) && !ec) {
    fs::remove(paths.target, ec);
    result.target_folder_removed = !ec;
  }
  refresh_caches(request.run_tool, paths);
  return result;
}

fs::path install(const InstallRequest& request) {
  const InstallPaths paths = install_paths(
      resolve_target(request.target, request.home, working_dir_or_current(request.working_dir)),
      request.home);

  // The source is looked for before anything is removed, so that a missing application folder
  // leaves an earlier installation as it was. A dry run copies nothing and needs no source, but
  // must not empty one either.
  const std::optional<fs::path> source = find_source_folder(request.program_dir);
  if (!source && !request.dry_run) {
    throw InstallError("The application folder " + std::string(APP_BUNDLE) +
                       " was not found next to the installer in " + request.program_dir.string() +
                       ". Nothing was changed.");
  }
  if (source)
    check_source_apart(*source, paths.app_bundle);

  check_target_kind(paths.target);
  remove_earlier_installation(paths);
  create_folder(paths.target);

  if (!request.dry_run) {
    std::error_code ec;
    fs::copy(*source, paths.app_bundle,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec) {
      throw InstallError("Could not copy the application from " + source->string() + " to " +
                         paths.app_bundle.string() + ": " + ec.message());
    }
  } else {
    create_folder(paths.app_bundle);
  }

  constexpr fs::perms executable = static_cast<fs::perms>(0755);
  constexpr fs::perms readable = static_cast<fs::perms>(0644);
  write_file(paths.launcher, launcher_text(paths.app_bundle), executable);

  create_folder(paths.applications_dir);
  create_folder(paths.icon_dir);

  if (request.dry_run) {
    write_file(paths.menu_icon, "", readable);
  } else {
    const fs::path icon = paths.app_bundle / ICON_FILE;
    std::error_code ec;
    if (fs::is_regular_file(icon, ec))
      write_file(paths.menu_icon, read_file(icon), readable);
  }

  write_file(paths.desktop_entry, desktop_entry_text(paths.launcher), executable);

  refresh_caches(request.run_tool, paths);
  return paths.target;
}

}  // namespace glimmora::setup
