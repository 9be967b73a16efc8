// setup as a user runs it: the real dist/ folder under its own X server with a temporary home,
// the agreement ticked and Install pressed from the keyboard, then the installed launcher starts
// Glimmora, whose window carries the class the desktop entry names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/run_process.h"
#include "tests/e2e/x_session.h"
#include "tests/support/requirements.h"

namespace glimmora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SetupEndToEnd : public testing::Test {
 protected:
  void SetUp() override { fs::create_directories(home_); }

  // Runs xdotool (or xprop) against the session's display and returns its output.
  static std::string x_tool(XSession& x, const std::vector<std::string>& argv,
                            double timeout_seconds = 20) {
    const ProcessResult result = x.run(argv, timeout_seconds);
    EXPECT_EQ(result.exit_code, 0) << argv[0] << " " << argv[1] << ": " << result.err;
    return result.out;
  }

  // The folder users get: the one CI built with the README's own command (scripts/dist, named by
  // GLIMMORA_DIST_DIR), else one the project's script assembles here from this build.
  fs::path dist_folder() {
    if (const char* given = std::getenv("GLIMMORA_DIST_DIR"); given != nullptr && *given != '\0') {
      return given;
    }
    const fs::path dist = root_.path() / "dist";
    const ProcessResult assembled =
        run_process({std::string(GLIMMORA_SOURCE_DIR) + "/scripts/dist", "--no-build",
                     "--build-dir", GLIMMORA_BINARY_DIR, dist.string()});
    EXPECT_EQ(assembled.exit_code, 0) << assembled.err;
    return dist;
  }

  fixtures::TempDir root_{"glimmora-setup-e2e"};
  fs::path home_ = root_.path() / "home";
};

TEST_F(SetupEndToEnd, DistHoldsStrippedProgramsAndTheCommandLineTool) {
  const fs::path dist = dist_folder();
  for (const char* program : {"setup", "app_bundle/Glimmora", "app_bundle/glimmora-cli",
                              "app_bundle/glimmora-svg-render"}) {
    SCOPED_TRACE(program);
    ASSERT_TRUE(fs::is_regular_file(dist / program));
    EXPECT_NE(fs::status(dist / program).permissions() & fs::perms::owner_exec, fs::perms::none);
    const ProcessResult sections = run_process({"readelf", "-S", "-W", (dist / program).string()});
    ASSERT_EQ(sections.exit_code, 0) << sections.err;
    EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << "not stripped";
    EXPECT_EQ(sections.out.find(".debug_"), std::string::npos) << "debug information left";
  }
  EXPECT_EQ(read_text(dist / "app_bundle/Glimmora_Icon.png"),
            read_text(std::string(GLIMMORA_SOURCE_DIR) + "/assets/Glimmora_Icon.png"));
  const ProcessResult cli = run_process({(dist / "app_bundle/glimmora-cli").string(), "--version"});
  EXPECT_EQ(cli.exit_code, 0) << cli.err;
  EXPECT_TRUE(cli.out.starts_with(std::string("glimmora-cli ") + GLIMMORA_VERSION + "\n"))
      << cli.out;
}

TEST_F(SetupEndToEnd, InstallFromDistThenLaunchGlimmora) {
  if (!fs::exists(built_program("Glimmora"))) {
    GTEST_SKIP() << "Glimmora is not built yet, so there is no dist/ to install";
  }
  const fs::path dist = dist_folder();
  ASSERT_TRUE(fs::exists(dist / "setup"));
  ASSERT_TRUE(fs::exists(dist / "app_bundle/Glimmora"));

  // A private X server; the programs started on it get its DISPLAY and are stopped with it.
  GLIMMORA_NEEDS_X_TOOLS();
  XSession x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start: " << x.error();
  const std::map<std::string, std::string> env = {{"HOME", home_.string()},
                                                  {"GLIMMORA_HEADLESS_TESTING", ""}};

  Child& setup = x.start({(dist / "setup").string()}, "setup.log", env);
  ASSERT_TRUE(setup.started());
  const std::optional<unsigned long> window =
      x.wait_for_window("--name", "^Glimmora - Linux System Setup$", 60s);
  ASSERT_TRUE(window.has_value()) << setup.output();

  // Keyboard only: Tab to the check button and tick it, Tab past the target field and
  // "📁 Browse" to the install button and press it.
  x_tool(x, {"xdotool", "windowfocus", "--sync", std::to_string(*window)});
  x_tool(x, {"xdotool", "key", "--delay", "150", "Tab", "space", "Tab", "Tab", "Tab", "space"});
  EXPECT_TRUE(x.wait_for_window("--name", "^Success$", 60s).has_value()) << setup.output();
  x_tool(x, {"xdotool", "key", "Return"});
  EXPECT_EQ(setup.wait_exit(60s), 0) << setup.output();

  const fs::path target = home_ / "Glimmora";
  EXPECT_EQ(read_text(target / "app_bundle/Glimmora"), read_text(dist / "app_bundle/Glimmora"));
  EXPECT_TRUE((fs::status(target / "app_bundle/Glimmora").permissions() & fs::perms::owner_exec) !=
              fs::perms::none);
  EXPECT_NE(read_text(target / "launch.sh")
                .find("\ncd \"" + (target / "app_bundle").string() + "\" && ./Glimmora \"$@\"\n"),
            std::string::npos);
  const std::string entry = read_text(home_ / ".local/share/applications/glimmora.desktop");
  EXPECT_NE(entry.find("Exec=\"" + (target / "launch.sh").string() + "\" %f\n"), std::string::npos);
  EXPECT_NE(entry.find("StartupWMClass=glimmora\n"), std::string::npos);
  EXPECT_EQ(read_text(home_ / ".local/share/icons/hicolor/256x256/apps/glimmora.png"),
            read_text(std::string(GLIMMORA_SOURCE_DIR) + "/assets/Glimmora_Icon.png"));

  // The installed launcher, started from elsewhere as a menu would, brings up Glimmora's window.
  Child& glimmora = x.start({"bash", (target / "launch.sh").string()}, "glimmora.log", env);
  ASSERT_TRUE(glimmora.started());
  const std::optional<unsigned long> app_window = x.wait_for_window("--class", "^glimmora$", 60s);
  ASSERT_TRUE(app_window.has_value()) << glimmora.output();
  EXPECT_EQ(x_tool(x, {"xprop", "-id", std::to_string(*app_window), "WM_CLASS"}),
            "WM_CLASS(STRING) = \"glimmora\", \"glimmora\"\n");
}

// The whole life cycle without a window, as a script would run it, into a folder whose name holds
// a blank, a dollar, quotes and a percent sign: install, open a picture with an equally odd name
// through the menu entry as the desktop does (gio launch), then remove the installation.
TEST_F(SetupEndToEnd, UnattendedInstallOpenFromTheMenuEntryAndUninstall) {
  const fs::path dist = dist_folder();
  const fs::path target = root_.path() / "my $apps \"x\" 100%";
  const std::map<std::string, std::string> env = {
      {"HOME", home_.string()}, {"GLIMMORA_HEADLESS_TESTING", ""}, {"DISPLAY", ""}};

  const ProcessResult installed = run_process(
      {(dist / "setup").string(), "--accept-agreement", "--target", target.string()}, env);
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_EQ(installed.out, "Glimmora successfully installed to:\n" + target.string() + "\n");
  const fs::path entry = home_ / ".local/share/applications/glimmora.desktop";
  const ProcessResult valid = run_process({"desktop-file-validate", "--no-hints", entry.string()});
  EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;
  EXPECT_EQ(valid.out + valid.err, "");

  const fs::path pictures = root_.path() / "my pics";
  fs::create_directories(pictures);
  const fs::path picture = pictures / "logo $1 'q' \"dq\" 100%.png";
  constexpr Rgb kColour{30, 160, 90};
  write_solid_png(picture, 140, 70, kColour);
  {
    GLIMMORA_NEEDS_X_TOOLS();
    XSession x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start: " << x.error();
    // gio returns once Glimmora is started; Glimmora keeps gio's output, so it goes to a log.
    Child& gio = x.start({"gio", "launch", entry.string(), picture.string()}, "gio.log",
                         {{"HOME", home_.string()}, {"DISPLAY", x.display()}});
    ASSERT_TRUE(gio.started());
    EXPECT_EQ(gio.wait_exit(60s), 0) << gio.output();
    ASSERT_TRUE(x.wait_for_window("--class", "^glimmora$", 60s).has_value());
    const Screenshot shot =
        x.wait_screen([&](const Screenshot& s) { return s.find(kColour).count >= 140 * 70; }, 60s);
    EXPECT_GE(shot.find(kColour).count, 140 * 70) << "the picture is not on the canvas";
  }

  fs::create_directories(target);
  std::ofstream(target / "mine.txt") << "the user's";
  const ProcessResult removed =
      run_process({(dist / "setup").string(), "--uninstall", "--target", target.string()}, env);
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.out, "Glimmora removed from:\n" + target.string() +
                             "\nThe folder holds other files and stays.\n");
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(target))
    left.push_back(item.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"mine.txt"});
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(home_ / ".local/share/icons/hicolor/256x256/apps/glimmora.png"));

  // Nothing of ours is left, so a second removal is refused and changes nothing.
  const ProcessResult again =
      run_process({(dist / "setup").string(), "--uninstall", "--target", target.string()}, env);
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, "setup: Uninstall Failed: The folder " + target.string() +
                           " does not hold an installation of Glimmora (no launch.sh written by "
                           "setup). Nothing was removed.\n");
  EXPECT_TRUE(fs::exists(target / "mine.txt"));
}

// What the programs print without a window is their report to a script: when standard output
// cannot take it (a full disk), they say so on standard error and end with failure.
TEST_F(SetupEndToEnd, ProgramsFailWhenStandardOutputIsFull) {
  const fs::path dist = dist_folder();
  const fs::path target = root_.path() / "T";
  const std::string setup = (dist / "setup").string();
  const std::string glimmora = (dist / "app_bundle/Glimmora").string();
  struct Case {
    std::vector<std::string> command;
    std::string says;  // the start of standard error
  };
  const Case cases[] = {
      {{setup, "--help"}, "setup: cannot write to standard output: "},
      {{setup, "--version"}, "setup: cannot write to standard output: "},
      {{setup, "--accept-agreement", "--target", target.string()},
       "setup: cannot write to standard output: "},
      {{setup, "--uninstall", "--target", target.string()},
       "setup: cannot write to standard output: "},
      {{glimmora, "--help"}, "Glimmora: cannot write to standard output: "},
      {{glimmora, "--version"}, "Glimmora: cannot write to standard output: "},
  };
  const std::map<std::string, std::string> env = {
      {"HOME", home_.string()}, {"GLIMMORA_HEADLESS_TESTING", ""}, {"DISPLAY", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command[1]);
    std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" > /dev/full", "sh"};
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    const ProcessResult result = run_process(argv, env);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_TRUE(result.err.starts_with(c.says)) << result.err;
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
  }
  // The installation itself was done, and so was its removal: only the report was lost.
  EXPECT_FALSE(fs::exists(target));
}

// Uninstall as a script meets the target after a removal was killed (setup had moved app_bundle
// aside and removed the launcher), or with a folder where the menu entry belongs.
TEST_F(SetupEndToEnd, UninstallFinishesAKilledRemovalAndRefusesAFolderAsTheMenuEntry) {
  const fs::path dist = dist_folder();
  const fs::path target = root_.path() / "T";
  const std::map<std::string, std::string> env = {
      {"HOME", home_.string()}, {"GLIMMORA_HEADLESS_TESTING", ""}, {"DISPLAY", ""}};
  const auto setup = [&](const std::string& action) {
    return run_process({(dist / "setup").string(), action, "--target", target.string()}, env);
  };
  const fs::path entry = home_ / ".local/share/applications/glimmora.desktop";
  const fs::path icon = home_ / ".local/share/icons/hicolor/256x256/apps/glimmora.png";

  ASSERT_EQ(setup("--accept-agreement").exit_code, 0);
  fs::remove(entry);
  fs::create_directories(entry / "mine");
  const ProcessResult refused = setup("--uninstall");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "setup: Uninstall Failed: The menu entry " + entry.string() +
                             " is a folder, not a file that setup wrote. Nothing was removed.\n");
  EXPECT_TRUE(fs::exists(target / "app_bundle/Glimmora"));
  EXPECT_TRUE(fs::exists(icon)) << "setup's icon stays with its installation";
  fs::remove_all(entry);

  // The state a removal killed after its launcher went leaves: app_bundle marked and moved
  // aside, partly removed.
  std::ofstream(target / "app_bundle/.made-by-glimmora-setup") << "setup's";
  fs::rename(target / "app_bundle", target / ".app_bundle.old");
  fs::remove(target / "launch.sh");
  fs::remove(target / ".app_bundle.old/Glimmora");
  const ProcessResult finished = setup("--uninstall");
  EXPECT_EQ(finished.exit_code, 0) << finished.err;
  EXPECT_EQ(finished.out, "Glimmora removed from:\n" + target.string() +
                              "\nThis finished a removal that had been interrupted.\n");
  EXPECT_EQ(finished.err, "");
  EXPECT_FALSE(fs::exists(target)) << "the emptied target folder goes";
}

TEST_F(SetupEndToEnd, WithoutADisplayOrArgumentsSetupSaysHowToInstallUnattended) {
  const fs::path dist = dist_folder();
  const ProcessResult result =
      run_process({(dist / "setup").string()}, {{"HOME", home_.string()}, {"DISPLAY", ""}});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("setup --accept-agreement [--target DIR]"), std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(home_ / "Glimmora"));
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

}  // namespace
}  // namespace glimmora::test
