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

#include "common/atomic_write.h"
#include "setup/file_tree.h"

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
    write_file_atomically(path, content, mode, LinkHandling::replace);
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
  paths.staged_app_bundle = target / STAGED_APP_BUNDLE;
  paths.staged_launcher = target / STAGED_LAUNCHER;
  paths.old_app_bundle = target / OLD_APP_BUNDLE;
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

namespace {

// The last line of every launcher: enter app_bundle and run the program with the arguments.
std::string launcher_last_line(const fs::path& app_bundle, bool with_arguments) {
  return "cd \"" + shell_double_quote_escape(app_bundle.string()) + "\" && ./" +
         std::string(PROGRAM_NAME) + (with_arguments ? " \"$@\"\n" : "\n");
}

}  // namespace

std::string launcher_text(const fs::path& app_bundle) {
  // Glimmora takes the arguments before "--" that start with "-" (but "-" itself) as options and
  // refuses those it does not know; every other argument names a file. The launcher follows the
  // same rule, so that it means to Glimmora what the caller's arguments meant in their folder.
  return "#!/bin/bash\n"
         "# File names relative to the caller's folder keep naming the caller's files after the\n"
         "# cd: the loop rotates the arguments once, giving each such name that folder in front.\n"
         "files=\n"
         "for arg; do\n"
         "  if [ -z \"$files\" ]; then\n"
         "    case $arg in\n"
         "    --) files=yes ;;\n"
         "    -?* | /* | '') ;;\n"
         "    *) arg=$PWD/$arg ;;\n"
         "    esac\n"
         "  else\n"
         "    case $arg in\n"
         "    /* | '') ;;\n"
         "    *) arg=$PWD/$arg ;;\n"
         "    esac\n"
         "  fi\n"
         "  set -- \"$@\" \"$arg\"\n"
         "  shift\n"
         "done\n" +
         launcher_last_line(app_bundle, true);
}

std::string launcher_text_keeping_dash_names(const fs::path& app_bundle) {
  return "#!/bin/bash\n"
         "# Names relative to the caller's folder keep naming the caller's files after the cd.\n"
         "for arg; do case $arg in /* | -*) ;; *) arg=$PWD/$arg ;; esac; set -- \"$@\" \"$arg\"; "
         "shift; done\n" +
         launcher_last_line(app_bundle, true);
}

std::string launcher_text_without_arguments(const fs::path& app_bundle) {
  return "#!/bin/bash\n" + launcher_last_line(app_bundle, false);
}

std::optional<fs::path> launcher_app_bundle(std::string_view launcher) {
  // The folder is read back from the cd line, then the whole text must be what one of the
  // versions writes for that folder.
  constexpr std::string_view cd = "\ncd \"";
  const std::size_t start = launcher.rfind(cd);
  if (start == std::string_view::npos)
    return std::nullopt;
  std::string folder;
  for (std::size_t i = start + cd.size(); i < launcher.size(); ++i) {
    if (launcher[i] == '"') {
      const fs::path app_bundle = folder;
      for (const std::string& text :
           {launcher_text(app_bundle), launcher_text_keeping_dash_names(app_bundle),
            launcher_text_without_arguments(app_bundle)}) {
        if (text == launcher)
          return app_bundle;
      }
      return std::nullopt;
    }
    if (launcher[i] == '\\' && i + 1 < launcher.size())
      ++i;
    folder += launcher[i];
  }
  return std::nullopt;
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

std::optional<fs::path> desktop_entry_launcher(std::string_view entry) {
  constexpr std::string_view key = "\nExec=";
  const std::size_t start = entry.find(key);
  if (start == std::string_view::npos)
    return std::nullopt;
  const std::size_t end = entry.find('\n', start + key.size());
  if (end == std::string_view::npos)
    return std::nullopt;
  const std::string_view exec = entry.substr(start + key.size(), end - start - key.size());
  // The launcher is read back by undoing the escapes, then the value must be what this or the
  // earlier version writes for that launcher.
  std::string_view quoted = exec;
  if (quoted.starts_with("env "))
    quoted.remove_prefix(4);
  if (quoted.ends_with(" %f"))
    quoted.remove_suffix(3);
  std::string unescaped;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if ((c == '\\' || c == '%') && i + 1 < quoted.size()) {
      const char next = quoted[++i];
      unescaped += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    } else {
      unescaped += c;
    }
  }
  if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"')
    return std::nullopt;
  std::string path;
  for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
    if (unescaped[i] == '\\' && i + 2 < unescaped.size())
      ++i;
    path += unescaped[i];
  }
  const fs::path launcher = path;
  if (exec == desktop_exec_value(launcher) || exec == quoted_launcher(launcher))
    return launcher;
  return std::nullopt;
}

bool desktop_entry_runs(std::string_view entry, const fs::path& launcher) {
  const std::optional<fs::path> runs = desktop_entry_launcher(entry);
  return runs && same_location(*runs, launcher);
}

bool same_location(const fs::path& a, const fs::path& b) {
  if (a.filename() != b.filename() || a.filename().empty())
    return false;
  std::error_code a_error;
  std::error_code b_error;
  const fs::path a_folder = fs::weakly_canonical(a.parent_path(), a_error);
  const fs::path b_folder = fs::weakly_canonical(b.parent_path(), b_error);
  return !a_error && !b_error && a_folder == b_folder;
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

// Removes the file or symbolic link `path`; nothing when it does not exist.
void remove_file(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec)
    fail("Could not remove", path, ec);
}

// Whether `path` exists, a symbolic link counting as itself.
bool exists_here(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    fail("Could not inspect", path, ec);
  return fs::exists(status);
}

bool is_folder_here(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

// Renames `from` to `to`; returns the error, or 0.
int rename_entry(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void rename_or_fail(const fs::path& from, const fs::path& to) {
  if (const int err = rename_entry(from, to); err != 0)
    fail("Could not rename " + from.string() + " to", to,
         std::error_code(err, std::generic_category()));
}

// Whether `launcher` is a regular file holding a launcher of setup's form that enters
// `app_bundle`, however either spells the folder.
bool is_our_launcher(const fs::path& launcher, const fs::path& app_bundle) {
  const std::optional<std::string> text = own_file_text(launcher);
  if (!text)
    return false;
  const std::optional<fs::path> enters = launcher_app_bundle(*text);
  return enters && same_location(*enters, app_bundle);
}

// Puts right what a run of setup that was killed left in the target, so that it holds the
// earlier installation or the new one, each whole, and none of the hidden names. An upgrade
// stages app_bundle and then launch.sh, renames app_bundle to the old name, the staged
// app_bundle and then the staged launch.sh into place and removes the old app_bundle; a removal
// renames app_bundle to the old name, removes launch.sh and then the old app_bundle. Returns
// whether anything was left.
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

// Creates `path`, which must not exist, with `content` and `mode`.
void write_new_file(const fs::path& path, std::string_view content, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    fail("Could not write", path, std::error_code(errno, std::generic_category()));
  int err = 0;
  for (std::size_t done = 0; err == 0 && done < content.size();) {
    const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
    if (put < 0 && errno != EINTR)
      err = errno;
    done += put > 0 ? static_cast<std::size_t>(put) : 0;
  }
  if (err == 0 && ::fchmod(fd, mode) != 0)
    err = errno;
  if (::close(fd) != 0 && err == 0)
    err = errno;
  if (err != 0)
    fail("Could not write", path, std::error_code(err, std::generic_category()));
}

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

// The text that refuses to replace `items`, which no installation by setup wrote.
std::string not_ours_text(const std::vector<fs::path>& items) {
  std::string names;
  for (std::size_t i = 0; i < items.size(); ++i)
    names += (i == 0 ? "" : " and ") + items[i].string();
  const bool one = items.size() == 1;
  return "The target folder already holds " + names + ", which " + (one ? "is" : "are") +
         " not from an installation of Glimmora by setup. Nothing was changed: please move " +
         (one ? "it" : "them") + " away or choose another folder.";
}

// Refuses an app_bundle or launch.sh in the target that is not from an earlier installation by
// setup: one is when launch.sh is a launcher of setup's form that enters this app_bundle and
// app_bundle holds the program (or nothing, as after a dry run).
void check_earlier_installation(const InstallPaths& paths) {
  const bool our_launcher = is_our_launcher(paths.launcher, paths.app_bundle);
  std::vector<fs::path> not_ours;
  if (exists_here(paths.app_bundle)) {
    std::error_code ec;
    const bool has_program = fs::is_regular_file(paths.app_bundle / PROGRAM_NAME, ec);
    const bool empty = is_folder_here(paths.app_bundle) && fs::is_empty(paths.app_bundle, ec);
    if (!our_launcher || !(has_program || empty))
      not_ours.push_back(paths.app_bundle);
  }
  if (exists_here(paths.launcher) && !our_launcher)
    not_ours.push_back(paths.launcher);
  if (!not_ours.empty())
    throw InstallError(not_ours_text(not_ours));
}

// The menu entry and the menu icon are replaced on every installation; a folder of either name
// is refused before anything is changed.
void check_menu_paths(const InstallPaths& paths) {
  for (const fs::path& item : {paths.desktop_entry, paths.menu_icon}) {
    if (is_folder_here(item)) {
      throw InstallError("Could not write " + item.string() +
                         ": a folder of that name is in the way. Nothing was changed: please "
                         "move it away.");
    }
  }
}

// Copies the new application and its launcher to their staged names, then swaps them in by
// renames. On failure the staged copies are removed and the earlier installation is as it was.
// Returns what stopped the earlier app_bundle's removal, once the new one is in place.
std::optional<std::string> stage_and_swap(const InstallPaths& paths,
                                          const std::optional<fs::path>& source, bool dry_run,
                                          const Mount& mount) {
  const bool had_bundle = exists_here(paths.app_bundle);
  const std::string unchanged =
      had_bundle ? " The earlier installation is unchanged." : " Nothing was installed.";
  try {
    if (::mkdir(paths.staged_app_bundle.c_str(), 0755) != 0) {
      fail("Could not create the folder", paths.staged_app_bundle,
           std::error_code(errno, std::generic_category()));
    }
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
  } catch (const InstallError& e) {
    drop_staged(paths, mount);
    const std::string reason = e.what();
    throw InstallError(reason + (reason.ends_with('.') ? "" : ".") + unchanged);
  }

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
  if (had_bundle) {
    try {
      remove_tree(paths.old_app_bundle, mount);
    } catch (const InstallError& e) {
      return e.what();
    }
  }
  return std::nullopt;
}

// Whether the folder may have entries added and removed.
void check_writable_folder(const fs::path& folder, const std::string& nothing_removed) {
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    throw InstallError("Could not remove the files in " + folder.string() + ": " +
                       std::generic_category().message(errno) + "." + nothing_removed);
  }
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

  // The source is looked for before anything is changed, so that a missing application folder
  // leaves an earlier installation as it was. A dry run copies nothing and needs no source.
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
    const Mount mount = mount_of(paths.target);
    recover_interrupted_run(paths, mount);
    check_earlier_installation(paths);
    if (!fs::is_symlink(fs::symlink_status(paths.app_bundle, ec))) {
      if (const std::optional<std::string> obstacle = removal_obstacle(paths.app_bundle, mount))
        throw InstallError(*obstacle + ". Nothing was changed.");
    }
  }
  create_folder(paths.target);

  const std::optional<std::string> old_left =
      stage_and_swap(paths, source, request.dry_run, mount_of(paths.target));

  constexpr fs::perms executable = static_cast<fs::perms>(0755);
  constexpr fs::perms readable = static_cast<fs::perms>(0644);
  create_folder(paths.applications_dir);
  create_folder(paths.icon_dir);

  if (request.dry_run) {
    write_file(paths.menu_icon, "", readable);
  } else {
    const fs::path icon = paths.app_bundle / ICON_FILE;
    if (fs::is_regular_file(icon, ec))
      write_file(paths.menu_icon, read_file(icon), readable);
  }

  write_file(paths.desktop_entry, desktop_entry_text(paths.launcher), executable);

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
