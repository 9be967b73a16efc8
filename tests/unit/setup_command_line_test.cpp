// setup's command line: which action each argument list asks for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "setup/command_line.h"

namespace glimmora::setup {
namespace {

using Action = SetupCommand::Action;

TEST(SetupCommandLine, ArgumentsChooseTheAction) {
  // No target means the option was not given, which differs from an empty string. Arguments come
  // without the program's name, so an empty list is a start with no options and asks for the
  // window.
  struct Case {
    std::vector<const char*> args;
    Action action;
    std::optional<std::string> target;
    std::string error;
  };
  // Some rows fix less obvious rules: the word after --target is taken as its value even when it
  // starts with a dash, "~/G" is passed on unexpanded, and help wins over --uninstall.
  const Case cases[] = {
      {{}, Action::window, std::nullopt, ""},
      {{"--accept-agreement"}, Action::install, std::nullopt, ""},
      {{"--accept-agreement", "--target", "/opt/my apps"}, Action::install, "/opt/my apps", ""},
      {{"--target=~/G", "--accept-agreement"}, Action::install, "~/G", ""},
      {{"--uninstall"}, Action::uninstall, std::nullopt, ""},
      {{"--uninstall", "--target", "-odd"}, Action::uninstall, "-odd", ""},
      {{"--help"}, Action::show_help, std::nullopt, ""},
      {{"--uninstall", "-h"}, Action::show_help, std::nullopt, ""},
      {{"--version"}, Action::show_version, std::nullopt, ""},
      {{"--target", "/x"},
       Action::refuse,
       std::nullopt,
       "--target needs --accept-agreement or --uninstall"},
      {{"--accept-agreement", "--target"}, Action::refuse, std::nullopt, "--target needs a folder"},
      {{"--accept-agreement", "--target", "/a", "--target", "/b"},
       Action::refuse,
       std::nullopt,
       "--target is given more than once"},
      {{"--accept-agreement", "--uninstall"},
       Action::refuse,
       std::nullopt,
       "--accept-agreement and --uninstall cannot be combined"},
      {{"--frobnicate"}, Action::refuse, std::nullopt, "unknown option \"--frobnicate\""},
      {{"picture.png"}, Action::refuse, std::nullopt, "unexpected argument \"picture.png\""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* arg : c.args)
      shown += std::string(arg) + " ";
    // All rows share the same checks, so the trace adds the argument list to a failure to show
    // which row it came from.
    SCOPED_TRACE(shown);
    const SetupCommand command = parse_setup_command(c.args);
    EXPECT_EQ(command.action, c.action);
    // On a refusal the target is left unchecked, so callers should not rely on it. The error is
    // compared for every row, which requires accepted commands to leave it empty.
    if (c.action != Action::refuse) {
      EXPECT_EQ(command.target, c.target);
    }
    EXPECT_EQ(command.error, c.error);
  }
}

TEST(SetupCommandLine, HelpNamesEveryOptionAndTheExitCodes) {
  const std::string help = setup_usage_text();
  // Only fragments are searched for, so the help text can be reworded around them, while the
  // version line below must match exactly, including its newline.
  for (const char* word : {"--accept-agreement", "--uninstall", "--target DIR", "--help",
                           "--version", "0 on success", "1 when", "2 for bad"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(setup_version_text(), std::string("setup (Glimmora) ") + GLIMMORA_VERSION + "\n");
}

}  // namespace
}  // namespace glimmora::setup
