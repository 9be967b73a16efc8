// setup: installs Glimmora for the current user, with its window or without one.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <span>

#include "common/standard_output.h"
#include "setup/command_line.h"
#include "setup/installation.h"
#include "setup/installer_window.h"
#include "tk/tk.h"

namespace {

using namespace glimmora::setup;

// Installing and uninstalling share this default, the same one the window starts with: an
// uninstall without a target looks where an install without one put the program, such as
// /home/user/Glimmora. Only an absent target is replaced; one that was given is passed on
// unchanged.
std::string target_or_default(const SetupCommand& command, const fs::path& home) {
  return command.target ? *command.target : (home / DEFAULT_FOLDER_NAME).string();
}

int install_without_window(const SetupCommand& command) {
  InstallRequest request;
  request.home = home_folder();
  request.target = target_or_default(command, request.home);
  // An InstallError from here ends the run through run_command, while run_window carries on with
  // an empty folder.
  request.program_dir = own_program_dir();
  request.dry_run = headless_testing_requested();
  const fs::path installed_to = install(request);
  std::cout << "Glimmora successfully installed to:\n" << installed_to.string() << "\n";
  return EXIT_OK;
}

int uninstall(const SetupCommand& command) {
  UninstallRequest request;
  request.home = home_folder();
  request.target = target_or_default(command, request.home);
  // Qualified because the plain name would find the function being defined here.
  const UninstallResult result = glimmora::setup::uninstall(request);
  std::cout << "Glimmora removed from:\n" << result.target.string() << "\n";
  if (result.finished_interrupted_removal)
    std::cout << "This finished a removal that had been interrupted.\n";
  switch (result.menu_entry) {
    case MenuEntry::another_installation:
      std::cout << "The menu entry runs another installation of Glimmora and stays.\n";
      break;
    case MenuEntry::not_setups:
      // The path of the menu entry depends on the home folder alone, so all installations of one
      // user share it; that is how it can belong to another installation.
      std::cout << "The menu entry "
                << install_paths(result.target, request.home).desktop_entry.string()
                << " was not written by setup and stays.\n";
      break;
    case MenuEntry::removed:
    case MenuEntry::none:
      break;
  }
  if (!result.target_folder_removed) {
    std::cout << "The folder holds other files and stays.\n";
  }
  return EXIT_OK;
}

int run_window() {
  const char* display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as none. The check comes before Tk is touched, so there is nothing to
  // finalize on this return.
  if (display == nullptr || *display == '\0') {
    std::cerr << no_display_text();
    return EXIT_BAD_ARGUMENTS;
  }
  int status = EXIT_OK;
  try {
    tk::InterpOptions options;
    options.app_name = "glimmora-setup";
    options.class_name = "GlimmoraSetup";
    // Declared before the installer, which refers to it: the installer is destroyed first, then
    // the interpreter, both at the end of the try block and thus before tk::finalize().
    std::unique_ptr<tk::Interp> interp;
    try {
      interp = std::make_unique<tk::Interp>(options);
    } catch (const tk::TclError& failure) {
      std::cerr << "setup: " << failure.what() << "\n" << no_display_text();
      // This return skips the call at the end of the function, so Tk is finalized here. A display
      // that is named but cannot be opened gets the same exit status as a missing one.
      tk::finalize();
      return EXIT_BAD_ARGUMENTS;
    }

    InstallerSettings settings;
    settings.home = home_folder();
    try {
      settings.program_dir = own_program_dir();
    } catch (const InstallError&) {
      // Without its own folder setup finds no application to copy; the installation says so.
    }
    settings.dry_run = headless_testing_requested();

    GlimmoraInstaller installer(*interp, std::move(settings));
    installer.run();
  } catch (const std::exception& failure) {
    std::cerr << "setup: " << failure.what() << "\n";
    status = EXIT_FAILED;
  }
  tk::finalize();
  return status;
}

// Runs the command; what the window or the installation reports goes to standard error.
int run_command(const SetupCommand& command) {
  try {
    switch (command.action) {
      case SetupCommand::Action::show_help:
        std::cout << setup_usage_text();
        return EXIT_OK;
      case SetupCommand::Action::show_version:
        std::cout << setup_version_text();
        return EXIT_OK;
      case SetupCommand::Action::refuse:
        std::cerr << "setup: " << command.error << "\n"
                  << "Try \"setup --help\" for more information.\n";
        return EXIT_BAD_ARGUMENTS;
      case SetupCommand::Action::install:
        return install_without_window(command);
      case SetupCommand::Action::uninstall:
        return uninstall(command);
      case SetupCommand::Action::window:
        // Leaves the switch so that run_window() runs outside this try block; it reports its own
        // failures and finalizes Tk.
        break;
    }
  } catch (const InstallError& failure) {
    // InstallError is caught ahead of its base std::exception, as only its message gets the prefix
    // that names the failed action.
    const bool removing = command.action == SetupCommand::Action::uninstall;
    std::cerr << "setup: " << (removing ? "Uninstall Failed: " : "Installation Failed: ")
              << failure.what() << "\n";
    return EXIT_FAILED;
  } catch (const std::exception& failure) {
    std::cerr << "setup: " << failure.what() << "\n";
    return EXIT_FAILED;
  }
  return run_window();
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program's name: "setup --help" has an argc of 2 and gives a span of one argument.
  // With an argc of 0 the span is empty instead of having a length of -1.
  const SetupCommand command =
      parse_setup_command(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  const int status = run_command(command);
  // What setup printed is its report to a script: when it was lost, that is a failure.
  if (const int err = glimmora::finish_standard_output(); err != 0) {
    std::cerr << "setup: cannot write to standard output: " << std::strerror(err) << "\n";
    // A lost report turns success into EXIT_FAILED, but a status that already tells of a failure,
    // such as EXIT_BAD_ARGUMENTS, is kept.
    return status == EXIT_OK ? EXIT_FAILED : status;
  }
  return status;
}
