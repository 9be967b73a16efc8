// setup: installs Glimmora for the current user.
#include <exception>
#include <iostream>

#include "setup/installation.h"
#include "setup/installer_window.h"
#include "tk/tk.h"

int main() {
  using namespace glimmora::setup;
  int status = 0;
  try {
    tk::InterpOptions options;
    options.app_name = "glimmora-setup";
    options.class_name = "GlimmoraSetup";
    tk::Interp interp(options);

    InstallerSettings settings;
    settings.home = home_folder();
    try {
      settings.program_dir = own_program_dir();
    } catch (const InstallError&) {
      // Without its own folder setup finds no application to copy; the installation says so.
    }
    settings.dry_run = headless_testing_requested();

    GlimmoraInstaller installer(interp, std::move(settings));
    installer.run();
  } catch (const std::exception& failure) {
    std::cerr << "setup: " << failure.what() << "\n";
    status = 1;
  }
  tk::finalize();
  return status;
}
