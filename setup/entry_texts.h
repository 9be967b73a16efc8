// The texts setup writes, the launcher script and the desktop entry, and reading them back: a
// file of one of these forms is recognised as setup's own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "setup/install_paths.h"

namespace glimmora::setup {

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

// Glimmora's desktop entry, with the image types it opens. Only the keys that depend on where
// Glimmora is installed are given: `exec` (the Exec value), `try_exec` (TryExec, left out when
// empty), `icon` (the Icon value) and `name` (the Name value, escaped). setup and the package's
// entry are both made from it.
[[nodiscard]] std::string desktop_entry_lines(std::string_view exec, std::string_view try_exec,
                                              std::string_view icon,
                                              std::string_view name = PROGRAM_NAME);

// The name of setup's menu entry: "Glimmora (FOLDER)", FOLDER the launcher's folder with the
// home folder shown as ~, so that the menu tells it from the package's entry (another file,
// dev.quenwick.Glimmora.desktop, named plainly "Glimmora") and from other installations.
[[nodiscard]] std::string menu_name(const fs::path& launcher, const fs::path& home);

// glimmora.desktop, with the image types Glimmora opens, for the launcher `launcher` of a user
// whose home folder is `home`.
[[nodiscard]] std::string desktop_entry_text(const fs::path& launcher, const fs::path& home);

// The launcher that `entry`, the text of a desktop entry in this version's form or in the
// earlier one without %f, runs; none for any other entry.
[[nodiscard]] std::optional<fs::path> desktop_entry_launcher(std::string_view entry);

// Whether `entry` (the text of a desktop entry) runs `launcher`, in this version's form or in
// the earlier one without %f, however either spells the launcher's folder.
[[nodiscard]] bool desktop_entry_runs(std::string_view entry, const fs::path& launcher);

// Whether the absolute paths `a` and `b` name the same entry of the same folder: their folders
// are compared with links, "." and ".." resolved; the entries themselves are not followed.
[[nodiscard]] bool same_location(const fs::path& a, const fs::path& b);

}  // namespace glimmora::setup
