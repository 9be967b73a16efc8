// setup as a user runs it: the real dist/ folder under its own X server with a temporary home,
// the agreement ticked and Install pressed from the keyboard, then the installed launcher starts
// Glimmora, whose window carries the class the desktop entry names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/run_process.h"

extern char** environ;

namespace glimmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_process;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program running in its own process group while the test drives it; the group is stopped
// when the object goes away.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const fs::path& log) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const auto eq = entry.find('=');
      if (eq != std::string::npos)
        merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env)
      merged[name] = value;
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : merged)
      env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& s : env_strings)
      envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& s : args)
      argp.push_back(s.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawnp(&pid_, argp[0], &actions, &attr, argp.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() { stop(); }

  [[nodiscard]] bool started() const { return pid_ > 0; }

  // The exit code once the program has ended within `timeout` (-1 when killed by a signal).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline)
        return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return exit_code_;
  }

  void stop() {
    if (pid_ <= 0)
      return;
    ::kill(-pid_, SIGTERM);
    if (!wait_exit(3s)) {
      ::kill(-pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// A private Xvfb on a free display number between 20 and 90.
class XServer {
 public:
  explicit XServer(const fs::path& log) {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 10 && !server_; ++attempt) {
      const int number = 20 + static_cast<int>(random() % 71);
      const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      if (fs::exists(lock) || fs::exists(socket))
        continue;
      auto server = std::make_unique<Background>(
          std::vector<std::string>{"Xvfb", ":" + std::to_string(number), "-screen", "0",
                                   "1280x1024x24", "-nolisten", "tcp"},
          std::map<std::string, std::string>{}, log);
      for (int i = 0; i < 200 && !fs::exists(socket); ++i)
        std::this_thread::sleep_for(25ms);
      if (fs::exists(socket) && !server->wait_exit(0ms)) {
        display_ = ":" + std::to_string(number);
        server_ = std::move(server);
      }
    }
  }
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  std::unique_ptr<Background> server_;
  std::string display_;
};

class SetupEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("glimmora-setup-e2e-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    home_ = root_ / "home";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Runs xdotool (or xprop) against the test's display and returns its output.
  std::string x_tool(std::vector<std::string> argv, double timeout_seconds = 20) {
    const test::ProcessResult result = run_process(argv, {{"DISPLAY", display_}}, timeout_seconds);
    EXPECT_EQ(result.exit_code, 0) << argv[0] << " " << argv[1] << ": " << result.err;
    return result.out;
  }
  // The id of the first window whose name matches `pattern`, waiting for it to appear.
  std::string wait_for_window(const std::string& option, const std::string& pattern) {
    std::string out = x_tool({"xdotool", "search", "--sync", "--onlyvisible", option, pattern});
    return out.substr(0, out.find('\n'));
  }

  fs::path root_, home_;
  std::string display_;
};

TEST_F(SetupEndToEnd, InstallFromDistThenLaunchGlimmora) {
  if (!fs::exists(test::built_program("Glimmora"))) {
    GTEST_SKIP() << "Glimmora is not built yet, so there is no dist/ to install";
  }
  // The folder users get, assembled by the project's own script from this build.
  const fs::path dist = root_ / "dist";
  const test::ProcessResult assembled =
      run_process({std::string(GLIMMORA_SOURCE_DIR) + "/scripts/dist", "--no-build", "--build-dir",
                   GLIMMORA_BINARY_DIR, dist.string()});
  ASSERT_EQ(assembled.exit_code, 0) << assembled.err;
  ASSERT_TRUE(fs::exists(dist / "setup"));
  ASSERT_TRUE(fs::exists(dist / "app_bundle/Glimmora"));

  XServer x_server(root_ / "xvfb.log");
  display_ = x_server.display();
  ASSERT_FALSE(display_.empty()) << "Xvfb did not start: " << read_text(root_ / "xvfb.log");
  const std::map<std::string, std::string> env = {
      {"DISPLAY", display_}, {"HOME", home_.string()}, {"GLIMMORA_HEADLESS_TESTING", ""}};

  Background setup({(dist / "setup").string()}, env, root_ / "setup.log");
  ASSERT_TRUE(setup.started());
  const std::string window = wait_for_window("--name", "^Glimmora - Linux System Setup$");
  ASSERT_FALSE(window.empty());

  // Keyboard only: Tab to the check button and tick it, Tab past the target field and
  // "📁 Browse" to the install button and press it.
  x_tool({"xdotool", "windowfocus", "--sync", window});
  x_tool({"xdotool", "key", "--delay", "150", "Tab", "space", "Tab", "Tab", "Tab", "space"});
  wait_for_window("--name", "^Success$");
  x_tool({"xdotool", "key", "Return"});
  EXPECT_EQ(setup.wait_exit(20s), 0) << read_text(root_ / "setup.log");

  const fs::path target = home_ / "Glimmora";
  EXPECT_EQ(read_text(target / "app_bundle/Glimmora"), read_text(dist / "app_bundle/Glimmora"));
  EXPECT_TRUE((fs::status(target / "app_bundle/Glimmora").permissions() & fs::perms::owner_exec) !=
              fs::perms::none);
  EXPECT_EQ(read_text(target / "launch.sh"),
            "#!/bin/bash\ncd \"" + (target / "app_bundle").string() + "\" && ./Glimmora\n");
  const std::string entry = read_text(home_ / ".local/share/applications/glimmora.desktop");
  EXPECT_NE(entry.find("Exec=\"" + (target / "launch.sh").string() + "\"\n"), std::string::npos);
  EXPECT_NE(entry.find("StartupWMClass=glimmora\n"), std::string::npos);
  EXPECT_EQ(read_text(home_ / ".local/share/icons/hicolor/256x256/apps/glimmora.png"),
            read_text(std::string(GLIMMORA_SOURCE_DIR) + "/assets/Glimmora_Icon.png"));

  // The installed launcher, started from elsewhere as a menu would, brings up Glimmora's window.
  Background glimmora({"bash", (target / "launch.sh").string()}, env, root_ / "glimmora.log");
  ASSERT_TRUE(glimmora.started());
  const std::string app_window = wait_for_window("--class", "^glimmora$");
  ASSERT_FALSE(app_window.empty()) << read_text(root_ / "glimmora.log");
  EXPECT_EQ(x_tool({"xprop", "-id", app_window, "WM_CLASS"}),
            "WM_CLASS(STRING) = \"glimmora\", \"glimmora\"\n");
  glimmora.stop();
}

}  // namespace
}  // namespace glimmora
