/*
 * Parses the arguments in one pass, left to right, and supplies the help and version texts. The
 * first help, version or faulty argument settles the result and later ones are not read; otherwise
 * the result opens the window, with a file if one was named.
 */
#include "glimmora/command_line.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace glimmora {

namespace {

std::string absolute_path(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // The name is kept as given when it cannot be made absolute; the file itself need not exist.
  return error ? path : absolute.string();
}

CommandLine refusal(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::refuse;
  line.error = std::move(error);
  return line;
}

}  // namespace

CommandLine parse_command_line(std::span<const char* const> args) {
  CommandLine line;
  bool options_ended = false;
  for (const char* raw : args) {
    const std::string_view arg(raw);
    if (!options_ended && arg == "--") {
      // After this, "-x.png" is taken as a file name, and so is a second "--".
      options_ended = true;
    } else if (!options_ended && (arg == "--help" || arg == "-h")) {
      return {CommandLine::Action::show_help, std::nullopt, {}};
    } else if (!options_ended && arg == "--version") {
      return {CommandLine::Action::show_version, std::nullopt, {}};
    } else if (!options_ended && arg.size() > 1 && arg.front() == '-') {
      // A lone "-" does not get here, having only one character; it is taken as a file name.
      return refusal("unknown option \"" + std::string(arg) + "\"");
    } else if (line.file) {
      return refusal("only one FILE can be opened at a time");
    } else if (arg.empty()) {
      return refusal("the FILE name is empty");
    } else {
      line.file = absolute_path(std::string(arg));
    }
  }
  return line;
}

std::string usage_text() {
  return "Usage: glimmora [FILE]\n"
         "Turns a logo, a drawing or a photo on white into application icons.\n"
         "\n"
         "  FILE       an image to open as soon as the window is up: PNG, JPEG, WebP, GIF,\n"
         "             BMP, TIFF, HEIF, AVIF or SVG\n"
         "  --help     show this help and exit\n"
         "  --version  show the version and exit\n";
}

std::string version_text() {
  return std::string("Glimmora ") + GLIMMORA_VERSION + "\n";
}

}  // namespace glimmora
