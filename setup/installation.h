// The installation procedure of setup: plain file work, usable without a window or a display.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace glimmora::setup {

namespace fs = std::filesystem;

// When this variable holds exactly "1", everything except the application itself is written.
inline constexpr const char* HEADLESS_TESTING_VARIABLE = "GLIMMORA_HEADLESS_TESTING";

inline constexpr std::string_view APP_BUNDLE = "app_bundle";
inline constexpr std::string_view PROGRAM_NAME = "Glimmora";
inline constexpr std::string_view ICON_FILE = "Glimmora_Icon.png";
inline constexpr std::string_view LAUNCHER_FILE = "launch.sh";
inline constexpr std::string_view DESKTOP_FILE = "glimmora.desktop";
inline constexpr std::string_view MENU_ICON_FILE = "glimmora.png";
inline constexpr std::string_view DEFAULT_FOLDER_NAME = "Glimmora";
// An upgrade copies the new application and its launcher to these hidden names in the target
// first and swaps them in by renames when they are complete; the earlier app_bundle waits under
// OLD_APP_BUNDLE until the new one is in place. A later run finds them only after a crash.
inline constexpr std::string_view STAGED_APP_BUNDLE = ".app_bundle.new";
inline constexpr std::string_view STAGED_LAUNCHER = ".launch.sh.new";
inline constexpr std::string_view OLD_APP_BUNDLE = ".app_bundle.old";

// A failure of the installation; what() is the text shown to the user.
class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs an external program given as an argument vector (argv[0] looked up in PATH) and waits for
// it. Implementations ignore the outcome: a missing or failing tool is not an error.
using ToolRunner = std::function<void(const std::vector<std::string>& argv)>;

// The default ToolRunner: posix_spawnp without a shell, standard input, output and error on
// /dev/null, outcome ignored.
void run_tool_quietly(const std::vector<std::string>& argv);

struct InstallRequest {
  std::string target;    // the target folder as typed by the user
  fs::path home;         // the user's home folder
  fs::path program_dir;  // the folder that holds the installer's own program file
  fs::path working_dir;  // where a relative target counts from; empty: the current folder
  bool dry_run = false;  // write everything except the application itself
  ToolRunner run_tool = run_tool_quietly;
};

// Every path the installation writes, derived from the resolved target and the home folder.
struct InstallPaths {
  fs::path target;
  fs::path app_bundle;
  fs::path launcher;
  fs::path staged_app_bundle;
  fs::path staged_launcher;
  fs::path old_app_bundle;
  fs::path applications_dir;
  fs::path desktop_entry;
  fs::path icon_theme_dir;
  fs::path icon_dir;
  fs::path menu_icon;
};

[[nodiscard]] InstallPaths install_paths(const fs::path& target, const fs::path& home);

// The target as an absolute path: "~" and "~/..." are expanded against home, a relative path is
// taken from working_dir. Throws InstallError for an empty target and for one holding a line
// break, a NUL or another control character without an escape in a desktop entry.
[[nodiscard]] fs::path resolve_target(std::string_view typed, const fs::path& home,
                                      const fs::path& working_dir);

// `text` escaped for use between double quotes in a POSIX shell: \ " $ and ` get a backslash.
[[nodiscard]] std::string shell_double_quote_escape(std::string_view text);

// The launcher script: gives every relative file name among its arguments the caller's folder,
// enters app_bundle and runs the program there with the arguments. An argument names a file as
// Glimmora's command line has it: every argument after "--", and before it every one that does
// not start with "-" (and "-" itself).
[[nodiscard]] std::string launcher_text(const fs::path& app_bundle);
// The launcher of the version before, which left names starting with "-" relative, also after
// "--".
[[nodiscard]] std::string launcher_text_keeping_dash_names(const fs::path& app_bundle);
// The two-line launcher of earlier versions, which passed no arguments on.
[[nodiscard]] std::string launcher_text_without_arguments(const fs::path& app_bundle);

// The app_bundle folder that `launcher`, the text of a launcher in the form of this or an
// earlier version of setup, enters; none for any other text.
[[nodiscard]] std::optional<fs::path> launcher_app_bundle(std::string_view launcher);

// The value of the desktop entry's Exec key that runs `launcher` with the file given (%f): the
// launcher as one double-quoted argument, with the quoting rules and the string escapes of the
// Desktop Entry Specification, % as %%. A launcher path holding % is run through `env`, because
// GLib looks the program up before it turns %% back into %.
[[nodiscard]] std::string desktop_exec_value(const fs::path& launcher);

// glimmora.desktop, with the image types Glimmora opens.
[[nodiscard]] std::string desktop_entry_text(const fs::path& launcher);

// The launcher that `entry`, the text of a desktop entry in this version's form or in the
// earlier one without %f, runs; none for any other entry.
[[nodiscard]] std::optional<fs::path> desktop_entry_launcher(std::string_view entry);

// Whether `entry` (the text of a desktop entry) runs `launcher`, in this version's form or in
// the earlier one without %f, however either spells the launcher's folder.
[[nodiscard]] bool desktop_entry_runs(std::string_view entry, const fs::path& launcher);

// Whether the absolute paths `a` and `b` name the same entry of the same folder: their folders
// are compared with links, "." and ".." resolved; the entries themselves are not followed.
[[nodiscard]] bool same_location(const fs::path& a, const fs::path& b);

// The folder to copy app_bundle from: the first existing folder of the candidates, in order.
// None when no candidate exists.
[[nodiscard]] std::optional<fs::path> find_source_folder(const fs::path& program_dir);

// The folder that holds the running program file (from /proc/self/exe).
[[nodiscard]] fs::path own_program_dir();

// The user's home folder: $HOME, else the password database entry.
[[nodiscard]] fs::path home_folder();

// True when GLIMMORA_HEADLESS_TESTING is exactly "1".
[[nodiscard]] bool headless_testing_requested();

struct UninstallRequest {
  std::string target;    // the target folder as typed; resolved as for an installation
  fs::path home;         // the user's home folder
  fs::path working_dir;  // where a relative target counts from; empty: the current folder
  ToolRunner run_tool = run_tool_quietly;
};

struct UninstallResult {
  fs::path target;                     // the absolute target folder
  bool menu_entry_removed = false;     // false: the menu entry runs another installation
  bool target_folder_removed = false;  // false: the folder still holds other files
};

// Removes what an installation wrote into `target`: app_bundle (a symbolic link only as a link),
// launch.sh, and, when the menu entry runs this launch.sh, the entry and the menu icon; then the
// target folder when nothing else is left in it, and refreshes the caches. What an interrupted
// installation or removal left is first put right. Everything is checked before anything is
// removed: it throws InstallError, having removed nothing, when the target holds no installation
// of ours (no launch.sh of setup's form, or no app_bundle/Glimmora), when a folder in app_bundle
// is another file system's mount point or may not be emptied, or when the menu icon's path is a
// folder. The removal never follows a symbolic link.
UninstallResult uninstall(const UninstallRequest& request);

// Installs Glimmora and returns the absolute target folder. Throws InstallError on failure, with
// the message for the user. An app_bundle or launch.sh in the target that is not from an
// earlier installation by setup is never replaced: the installation is refused. The new
// application is copied beside the earlier one and swapped in by renames, so that a failure
// leaves the earlier installation as it was; what an interrupted run left is put right first.
fs::path install(const InstallRequest& request);

}  // namespace glimmora::setup
