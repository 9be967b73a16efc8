// glimmora-cli: the icon processor without a window, for scripts and CI.
//
//   glimmora-cli make INPUT [-o OUT] [options]      writes one PNG icon
//   glimmora-cli export INPUT [--out-dir DIR] [options]  writes the ICO and the two PNG sizes
//
// Exit status: 0 on success, 1 when the image cannot be opened, processed or written (with the
// window's message text on standard error), 2 on a usage error.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <string>

#include "glimmora/catch_error.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "glimmora/version.h"
#include "glimmora/veskel.h"

namespace {

using glimmora::error_handler;
using glimmora::processor;

// Reports go to standard error as "title: text" instead of a message box.
class StderrBox : public glimmora::ErrorBox {
 public:
  bool show_error_box(const std::string& title, const std::string& text) override {
    std::cerr << title << ": " << text << '\n';
    return true;
  }
};

struct Options {
  std::string input;
  std::string output;
  std::string out_dir;
  std::string size_mode = "desktop";
  double crop = 0.0;
  double tolerance = glimmora::WHITE_TOLERANCE;
  int rotate = 0;
  bool flip_h = false;
  bool flip_v = false;
  std::string background = "all";
  std::string edges = "hard";
};

std::string size_mode_name(const std::string& key) {
  if (key == "unchanged")
    return "Unchanged";
  if (key == "ui")
    return "UI Icon";
  if (key == "tooltip")
    return "Tooltip Icon";
  return "Desktop Icon";
}

void add_shared_options(CLI::App& cmd, Options& opt) {
  cmd.add_option("INPUT", opt.input, "Image file to turn into an icon")->required();
  cmd.add_option("--size-mode", opt.size_mode,
                 "Target size: unchanged (crop and trim only), desktop (256x256), ui (48x48) or "
                 "tooltip (24x24)")
      ->check(CLI::IsMember({"unchanged", "desktop", "ui", "tooltip"}))
      ->capture_default_str();
  cmd.add_option("--crop", opt.crop, "Crop amount in per cent, 0 to 50")
      ->check(CLI::Range(0.0, 50.0))
      ->capture_default_str();
  cmd.add_option("--tolerance", opt.tolerance,
                 "Near-white removal tolerance, 0 to 200 (higher removes more)")
      ->check(CLI::Range(0.0, 200.0))
      ->capture_default_str();
  cmd.add_option(
         "--background", opt.background,
         "Remove near-white everywhere (all) or only the background connected to the border "
         "(border: white enclosed by the subject stays, also inside an \"O\")")
      ->check(CLI::IsMember({"all", "border"}))
      ->capture_default_str();
  cmd.add_option("--edges", opt.edges,
                 "Cut the background off hard, or smooth the edges by un-mixing them from the "
                 "background colour")
      ->check(CLI::IsMember({"hard", "smooth"}))
      ->capture_default_str();
  cmd.add_option("--rotate", opt.rotate, "Turn clockwise by 90, 180 or 270 degrees first")
      ->check(CLI::IsMember({90, 180, 270}));
  cmd.add_flag("--flip-h", opt.flip_h, "Mirror left to right (after rotating)");
  cmd.add_flag("--flip-v", opt.flip_v, "Mirror top to bottom (after rotating and --flip-h)");
}

// Loads INPUT and applies the transforms; false when the image cannot be opened.
bool prepare(const Options& opt) {
  if (!processor.load_image(opt.input)) {
    return false;
  }
  for (int turned = 0; turned < opt.rotate; turned += 90) {
    processor.rotate_90();
  }
  if (opt.flip_h)
    processor.flip_horizontal();
  if (opt.flip_v)
    processor.flip_vertical();
  return true;
}

// Runs the pipeline; false (after reporting as the window's task queue does) when it fails.
bool make(const Options& opt) {
  try {
    const glimmora::RemovalOptions removal{
        glimmora::imaging::background_from_string(opt.background).value(),
        glimmora::imaging::edges_from_string(opt.edges).value()};
    (void)processor.process(opt.crop, size_mode_name(opt.size_mode), opt.tolerance, removal);
    return true;
  } catch (const std::exception& e) {
    error_handler.show_error("Task Failed", "Error in process", &e);
    return false;
  }
}

int run_make(const Options& opt) {
  if (!prepare(opt) || !make(opt)) {
    return 1;
  }
  std::string out = opt.output;
  if (out.empty()) {
    const std::filesystem::path source(opt.input);
    out = (source.parent_path() / (glimmora::base_name_without_extension(opt.input) + "_icon.png"))
              .string();
  }
  try {
    glimmora::imaging::write_file_atomically(
        out, glimmora::imaging::encode_png(*processor.processed_image()));
  } catch (const std::exception& e) {
    error_handler.show_error("Save Failed", "Could not save the image", &e);
    return 1;
  }
  std::cout << out << '\n';
  return 0;
}

int run_export(const Options& opt) {
  if (!prepare(opt) || !make(opt)) {
    return 1;
  }
  glimmora::ExportTarget target = glimmora::ExportTarget::beside(opt.input);
  if (!opt.out_dir.empty()) {
    target.folder = opt.out_dir;
  }
  const auto paths = processor.save_all_sizes_to(target);
  if (!paths) {
    return 1;
  }
  for (const std::string& path : *paths) {
    std::cout << path << '\n';
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Glimmora's icon maker for scripts: crop, remove a white background, trim, fit."};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("glimmora-cli ") + GLIMMORA_VERSION);
  Options opt;
  CLI::App* make_cmd = app.add_subcommand("make", "Write the processed icon as one PNG file");
  add_shared_options(*make_cmd, opt);
  make_cmd->add_option("-o,--output", opt.output,
                       "Output PNG (default: beside INPUT as its base name + _icon.png)");
  CLI::App* export_cmd = app.add_subcommand(
      "export",
      "Write NAME_desktop.ico (256 px), NAME_ui.png (48 px) and NAME_tooltip.png (24 px)");
  add_shared_options(*export_cmd, opt);
  export_cmd->add_option("--out-dir", opt.out_dir, "Folder for the three files (default: INPUT's)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "glimmora-cli: " << e.what() << '\n'
              << "usage: glimmora-cli make|export INPUT [options]  (see glimmora-cli --help)\n";
    return 2;
  }

  static StderrBox stderr_box;
  error_handler.set_error_box(&stderr_box);
  glimmora::imaging::init_imaging(argv[0]);
  return make_cmd->parsed() ? run_make(opt) : run_export(opt);
}
