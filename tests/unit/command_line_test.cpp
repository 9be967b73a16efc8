// Glimmora's command line: the one FILE, made absolute against the working folder, and the
// options that print and exit.
#include "glimmora/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace glimmora {
namespace {

using Action = CommandLine::Action;

// The arguments are those after the program's name, so an empty list stands for a bare glimmora,
// which opens the window with no file.
CommandLine parse(const std::vector<const char*>& args) {
  return parse_command_line(args);
}

TEST(CommandLine, ReadsTheActionAndTheFile) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::vector<const char*> args;
    Action action;
    std::optional<std::string> file;
  };
  // A "--" ends the options, so the "--help" after it is a file in the working folder, and a lone
  // "-" is a file name too. An option that prints wins over a file given before it, and the file
  // is then not reported. A second file, an unknown option or an empty argument is refused.
  const Case cases[] = {
      {{}, Action::open_window, std::nullopt},
      {{"/pics/logo.png"}, Action::open_window, "/pics/logo.png"},
      {{"my pics/logo 1.png"}, Action::open_window, cwd + "/my pics/logo 1.png"},
      {{"--", "-dash.png"}, Action::open_window, cwd + "/-dash.png"},
      {{"-"}, Action::open_window, cwd + "/-"},
      {{"--help"}, Action::show_help, std::nullopt},
      {{"-h"}, Action::show_help, std::nullopt},
      {{"logo.png", "--version"}, Action::show_version, std::nullopt},
      {{"--", "--help"}, Action::open_window, cwd + "/--help"},
      {{"--bogus"}, Action::refuse, std::nullopt},
      {{"a.png", "b.png"}, Action::refuse, std::nullopt},
      {{""}, Action::refuse, std::nullopt},
  };
  for (const Case& c : cases) {
    // Brackets keep empty arguments and spaces visible in a failure's trace: "--" and "--help"
    // give "[--] [--help] ", and an empty argument gives "[] ".
    std::string trace;
    for (const char* arg : c.args) {
      trace += std::string("[") + arg + "] ";
    }
    SCOPED_TRACE(trace);
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.file, c.file);
    // Holds both ways: a refusal must carry an error text, and the other actions must leave it
    // empty.
    EXPECT_EQ(line.error.empty(), c.action != Action::refuse) << line.error;
  }
  EXPECT_EQ(parse({"--bogus"}).error, "unknown option \"--bogus\"");
}

TEST(CommandLine, HelpAndVersionTexts) {
  EXPECT_TRUE(usage_text().starts_with("Usage: glimmora [FILE]\n"));
  for (const char* option : {"--help", "--version"}) {
    EXPECT_NE(usage_text().find(option), std::string::npos) << option;
  }
  // The help names each format the decoder opens, rather than pointing at the image library.
  for (const char* format : {"PNG", "JPEG", "WebP", "GIF", "BMP", "TIFF", "HEIF", "AVIF", "SVG"}) {
    EXPECT_NE(usage_text().find(format), std::string::npos) << format;
  }
  EXPECT_EQ(usage_text().find("image library"), std::string::npos);
  EXPECT_EQ(version_text(), std::string("Glimmora ") + GLIMMORA_VERSION + "\n");
}

}  // namespace
}  // namespace glimmora
