// Glimmora's entry point: one interpreter with Tk and tkdnd, one main window, the event loop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "common/standard_output.h"
#include "glimmora/catch_error.h"
#include "glimmora/command_line.h"
#include "glimmora/glimmora_app.h"
#include "glimmora/imaging/decode.h"
#include "tk/tk.h"

namespace {

// Ends the process at once: the worker thread may be in the middle of a task, and nothing it
// holds needs to be finished or released.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

// Ends after --help or --version: with failure when the text did not reach standard output.
[[noreturn]] void end_after_printing(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (const int err = glimmora::finish_standard_output(); err != 0) {
    std::fprintf(stderr, "Glimmora: cannot write to standard output: %s\n", std::strerror(err));
    end_process(1);
  }
  end_process(0);
}

// The interpreter with Tk and, when it loads, tkdnd. The command line never reaches Tcl: Tk
// would read options such as -name from it.
std::unique_ptr<tk::Interp> make_interp() {
  tk::InterpOptions options;
  options.app_name = "glimmora";
  options.class_name = "glimmora";
  options.load_tkdnd = true;
  options.tkdnd_optional = true;
  auto root = std::make_unique<tk::Interp>(options);
  if (!root->has_tkdnd()) {
    // Drag and drop is an extra: the window starts without it and says so on its status line.
    std::fprintf(stderr, "Glimmora: dropping files is off, tkdnd could not be loaded (%s)\n",
                 root->tkdnd_error().c_str());
  }
  return root;
}

// Reports a failure that reached the top level (in a box while the main window exists) and ends
// the program.
[[noreturn]] void end_after_failure(tk::Interp* root, const std::exception_ptr& failure) {
  std::unique_ptr<glimmora::TkErrorBox> box;
  if (root != nullptr) {
    box = std::make_unique<glimmora::TkErrorBox>(*root);
    glimmora::error_handler.set_error_box(box.get());
  }
  glimmora::error_handler.show_error("Unexpected Error", "An unexpected error occurred.", failure);
  end_process(1);
}

}  // namespace

int main(int argc, char** argv) {
  using Action = glimmora::CommandLine::Action;
  const glimmora::CommandLine command_line =
      glimmora::parse_command_line(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  switch (command_line.action) {
    case Action::show_help:
      end_after_printing(glimmora::usage_text());
    case Action::show_version:
      end_after_printing(glimmora::version_text());
    case Action::refuse:
      std::fprintf(stderr, "Glimmora: %s\nTry \"Glimmora --help\" for more information.\n",
                   command_line.error.c_str());
      end_process(2);
    case Action::open_window:
      break;
  }

  std::unique_ptr<tk::Interp> root;
  std::exception_ptr failure;
  try {
    glimmora::imaging::init_imaging(argv[0]);
    root = make_interp();
    glimmora::GlimmoraApp app(*root);
    // A file named on the command line opens once the window is up, as a dropped one would;
    // anything but a readable image gets the usual "Load Failed" report.
    std::optional<tk::Timer> open_file;
    if (command_line.file) {
      open_file.emplace(root->after(std::chrono::milliseconds(0), [&app, &command_line] {
        app._load_image(*command_line.file);
      }));
    }
    app.run();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    end_after_failure(root.get(), failure);
  }
  end_process(0);
}
