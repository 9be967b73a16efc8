// setup's command line: the window by default, or an installation or removal without one.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace glimmora::setup {

struct SetupCommand {
  enum class Action { window, install, uninstall, show_help, show_version, refuse };
  Action action = Action::window;
  // --target DIR, as typed; none: the default target.
  std::optional<std::string> target;
  // For `refuse`: what is wrong, for standard error.
  std::string error;
};

// Exit codes of setup.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_BAD_ARGUMENTS = 2;

// Reads the arguments after the program name.
[[nodiscard]] SetupCommand parse_setup_command(std::span<const char* const> args);

// The texts of --help and --version, and the hint given when there is no display for the
// window; each ends in a line break.
[[nodiscard]] std::string setup_usage_text();
[[nodiscard]] std::string setup_version_text();
[[nodiscard]] std::string no_display_text();

}  // namespace glimmora::setup
