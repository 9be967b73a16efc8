// Glimmora's command line: `Glimmora [FILE]`, `--help` and `--version`.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace glimmora {

struct CommandLine {
  enum class Action { open_window, show_help, show_version, refuse };
  Action action = Action::open_window;
  // The file to open once the window is up, made absolute against the working folder the program
  // was started in (a relative name keeps naming the caller's file).
  std::optional<std::string> file;
  // For `refuse`: what is wrong, for standard error.
  std::string error;
};

// Reads the arguments after the program name. "--" ends the options, so a file whose name
// starts with "-" can still be given.
[[nodiscard]] CommandLine parse_command_line(std::span<const char* const> args);

// The text of --help and --version, each ending in a line break.
[[nodiscard]] std::string usage_text();
[[nodiscard]] std::string version_text();

}  // namespace glimmora
