/*
 * Turns setup's arguments into one command and supplies the texts it prints. The parser reads left
 * to right, collecting flags and the target folder, and picks the action only after the loop, so
 * the order of those options does not matter. Help, version and errors return at once. The
 * arguments must exclude the program name, which would be refused as unexpected.
 */
#include "setup/command_line.h"

#include <string_view>

namespace glimmora::setup {

SetupCommand parse_setup_command(std::span<const char* const> args) {
  SetupCommand command;
  bool accept = false;
  bool remove = false;
  // Builds a fresh command, so a refusal carries no target collected earlier.
  const auto refuse = [](std::string error) {
    SetupCommand refused;
    refused.action = SetupCommand::Action::refuse;
    refused.error = std::move(error);
    return refused;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Help ends parsing here: "--help --bogus" shows the help, while "--bogus --help" is refused
    // at its first argument.
    if (arg == "--help" || arg == "-h") {
      command.action = SetupCommand::Action::show_help;
      return command;
    }
    if (arg == "--version") {
      command.action = SetupCommand::Action::show_version;
      return command;
    }
    if (arg == "--accept-agreement") {
      accept = true;
    } else if (arg == "--uninstall") {
      remove = true;
    } else if (arg == "--target" || arg.starts_with("--target=")) {
      // Checked before the value is read, so both spellings count together: "--target a
      // --target=b" is refused.
      if (command.target)
        return refuse("--target is given more than once");
      if (arg == "--target") {
        if (i + 1 == args.size())
          return refuse("--target needs a folder");
        // Advancing i consumes the folder, or the next pass would refuse it as an unexpected
        // argument. With "--target /srv/g --uninstall", i goes from 0 to 1 and the loop resumes at
        // 2.
        command.target = args[++i];
      } else {
        // The prefix is 9 characters long, so "--target=/srv/g" yields "/srv/g".
        command.target = std::string(arg.substr(std::string_view("--target=").size()));
      }
    } else if (arg.starts_with("-")) {
      return refuse("unknown option \"" + std::string(arg) + "\"");
    } else {
      return refuse("unexpected argument \"" + std::string(arg) + "\"");
    }
  }
  if (accept && remove)
    return refuse("--accept-agreement and --uninstall cannot be combined");
  if (accept) {
    command.action = SetupCommand::Action::install;
  } else if (remove) {
    command.action = SetupCommand::Action::uninstall;
  } else if (command.target) {
    // A folder alone does not say whether to install or remove. With no arguments at all, the
    // command is returned with its default action.
    return refuse("--target needs --accept-agreement or --uninstall");
  }
  return command;
}

// The option rules stated here are enforced by parse_setup_command, so change both together.
std::string setup_usage_text() {
  return "Usage: setup [--accept-agreement [--target DIR] | --uninstall [--target DIR]]\n"
         "Installs Glimmora for the current user: app_bundle and launch.sh into the target\n"
         "folder (default ~/Glimmora), a menu entry and its icon into ~/.local/share.\n"
         "Without options setup shows its window with the agreement (GNU GPL version 3).\n"
         "\n"
         "  --accept-agreement  install without a window, accepting the agreement\n"
         "  --uninstall         remove the installation in the target folder: app_bundle,\n"
         "                      launch.sh, and the menu entry and icon when they belong to it;\n"
         "                      other files in the folder stay\n"
         "  --target DIR        the target folder (default ~/Glimmora)\n"
         "  --help              show this text and exit\n"
         "  --version           show the version and exit\n"
         "\n"
         "Exit status: 0 on success, 1 when the installation or removal failed, 2 for bad\n"
         "arguments or when there is no display for the window.\n";
}

std::string setup_version_text() {
  return std::string("setup (Glimmora) ") + GLIMMORA_VERSION + "\n";
}

std::string no_display_text() {
  return "setup: there is no display to show the installer window on.\n"
         "To install without a window, accepting the agreement (GNU GPL version 3):\n"
         "  setup --accept-agreement [--target DIR]\n";
}

}  // namespace glimmora::setup
