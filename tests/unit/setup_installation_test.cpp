// The installation procedure of setup, into temporary home and target folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "setup/installation.h"
#include "tests/support/files.h"
#include "tests/support/run_as_nobody.h"
#include "tests/support/temp_dir.h"

namespace glimmora::setup {
namespace {

constexpr const char* FAKE_PROGRAM =
    "#!/bin/sh\n"
    "# Stands in for Glimmora: records the folder it was started in and its arguments.\n"
    "pwd > \"$GLIMMORA_TEST_OUT\"\n"
    "for arg; do printf '%s\\n' \"$arg\" >> \"$GLIMMORA_TEST_OUT\"; done\n";

using fixtures::read_text;

// Writes `text` to `path` with the given mode, making the folders on the way.
void write_text(const fs::path& path, const std::string& text, unsigned mode = 0644) {
  fs::create_directories(path.parent_path());
  fixtures::write_text(path, text);
  fs::permissions(path, static_cast<fs::perms>(mode));
}

unsigned mode_of(const fs::path& path) {
  return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
}

// Runs a program without a shell; its exit code, or -1 when it did not exit normally.
int run_program(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& env = {}) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [name, value] : env)
      ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool program_available(const std::string& name) {
  return run_program({"sh", "-c", "command -v \"$0\" >/dev/null", name}) == 0;
}

// ---------------------------------------------------------------------------------------------
// The texts

TEST(SetupTexts, ShellDoubleQuoteEscape) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"/home/ann/Glimmora", "/home/ann/Glimmora"},
      {"/my apps/x", "/my apps/x"},
      {R"(/a"b)", R"(/a\"b)"},
      {"/a$(touch x)", "/a\\$(touch x)"},
      {"/a`id`", "/a\\`id\\`"},
      {R"(/a\b)", R"(/a\\b)"},
      {R"(/"$`\)", R"(/\"\$\`\\)"},
      {"/it's !bang ~ * ; & | < > # %", "/it's !bang ~ * ; & | < > # %"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shell_double_quote_escape(c.in), c.out) << c.in;
}

TEST(SetupTexts, LauncherEntersAppBundleAndPassesItsArgumentsOn) {
  const std::string absolute_arguments =
      "#!/bin/bash\n"
      "# Names relative to the caller's folder keep naming the caller's files after the cd.\n"
      "for arg; do case $arg in /* | -*) ;; *) arg=$PWD/$arg ;; esac; set -- \"$@\" \"$arg\"; "
      "shift; done\n";
  EXPECT_EQ(launcher_text("/home/ann/Glimmora/app_bundle"),
            absolute_arguments + "cd \"/home/ann/Glimmora/app_bundle\" && ./Glimmora \"$@\"\n");
  EXPECT_EQ(launcher_text("/x/$y \"z\"/app_bundle"),
            absolute_arguments + "cd \"/x/\\$y \\\"z\\\"/app_bundle\" && ./Glimmora \"$@\"\n");
  EXPECT_EQ(launcher_text_without_arguments("/x/$y/app_bundle"),
            "#!/bin/bash\ncd \"/x/\\$y/app_bundle\" && ./Glimmora\n");
}

TEST(SetupTexts, DesktopExecValue) {
  struct Case {
    std::string launcher, exec;
  };
  const Case cases[] = {
      {"/home/ann/Glimmora/launch.sh", R"("/home/ann/Glimmora/launch.sh" %f)"},
      {"/my apps/launch.sh", R"("/my apps/launch.sh" %f)"},
      // A quote, a dollar and a backquote get one backslash, which the string escapes double.
      {R"(/a"b/launch.sh)", R"("/a\\"b/launch.sh" %f)"},
      {"/a$(touch x)/launch.sh", R"("/a\\$(touch x)/launch.sh" %f)"},
      {"/a`id`/launch.sh", R"("/a\\`id\\`/launch.sh" %f)"},
      // A backslash is escaped for the quoting, and both backslashes again for the string.
      {R"(/a\b/launch.sh)", R"("/a\\\\b/launch.sh" %f)"},
      // A % makes the program env, so that the launcher's path is an argument, where GLib turns
      // %% back into % (it looks the program itself up before doing so).
      {"/100%/launch.sh", R"(env "/100%%/launch.sh" %f)"},
      {"/%f %u/launch.sh", R"(env "/%%f %%u/launch.sh" %f)"},
      {"/t\tr\r/launch.sh", R"("/t\tr\r/launch.sh" %f)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(desktop_exec_value(c.launcher), c.exec) << c.launcher;
}

TEST(SetupTexts, DesktopEntryOpensFilesOfTheImageTypes) {
  EXPECT_EQ(desktop_entry_text("/home/ann/Glimmora/launch.sh"),
            "[Desktop Entry]\n"
            "Version=1.0\n"
            "Type=Application\n"
            "Name=Glimmora\n"
            "Comment=Polished Asset Icon Design Pipeline by Quenwick\n"
            "Exec=\"/home/ann/Glimmora/launch.sh\" %f\n"
            "Icon=glimmora\n"
            "Terminal=false\n"
            "StartupWMClass=glimmora\n"
            "Categories=Development;Graphics;\n"
            "MimeType=image/png;image/jpeg;image/webp;image/gif;image/bmp;image/tiff;image/heif;"
            "image/avif;image/svg+xml;\n");
}

TEST(SetupTexts, DesktopEntryRunsRecognisesItsLauncherInEitherForm) {
  const std::string earlier = "[Desktop Entry]\nExec=\"/a 100%%/launch.sh\"\nIcon=glimmora\n";
  struct Case {
    std::string entry;
    fs::path launcher;
    bool runs;
  };
  const Case cases[] = {
      {desktop_entry_text("/home/ann/Glimmora/launch.sh"), "/home/ann/Glimmora/launch.sh", true},
      {desktop_entry_text("/a 100%/launch.sh"), "/a 100%/launch.sh", true},
      {earlier, "/a 100%/launch.sh", true},
      {desktop_entry_text("/home/ann/Other/launch.sh"), "/home/ann/Glimmora/launch.sh", false},
      {desktop_entry_text("/home/ann/Glimmora/launch.sh"), "/home/ann/Glim/launch.sh", false},
      {"[Desktop Entry]\nName=Glimmora\n", "/home/ann/Glimmora/launch.sh", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(desktop_entry_runs(c.entry, c.launcher), c.runs) << c.entry << " / " << c.launcher;
}

TEST(SetupTexts, ResolveTarget) {
  const fs::path home = "/home/ann";
  const fs::path cwd = "/work/here";
  struct Case {
    std::string typed;
    fs::path resolved;
  };
  const Case cases[] = {
      {"/opt/tools/Glimmora", "/opt/tools/Glimmora"},
      {"~", "/home/ann"},
      {"~/Apps/Glimmora", "/home/ann/Apps/Glimmora"},
      {"~ann/x", "/work/here/~ann/x"},  // only ~ and ~/ are expanded
      {"a~/x", "/work/here/a~/x"},
      {"Apps/Glimmora", "/work/here/Apps/Glimmora"},
      {"./x", "/work/here/./x"},
      {"../x", "/work/here/../x"},
      {" lead", "/work/here/ lead"},
      {"/tab\there", "/tab\there"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve_target(c.typed, home, cwd), c.resolved) << c.typed;
}

TEST(SetupTexts, ResolveTargetRefusesWhatNoFileCanHold) {
  struct Case {
    std::string typed, message_part;
  };
  const Case cases[] = {
      {"", "Please enter a target folder"},
      {"/home/ann/Glim\nmora", "line break"},
      {"/home/ann/\n", "line break"},
      {std::string("/home/ann/a\0b", 12), "NUL"},
      {"/home/ann/a\x01"
       "b",
       "control character"},
      {"/home/ann/a\x7f", "control character"},
  };
  for (const Case& c : cases) {
    try {
      (void)resolve_target(c.typed, "/home/ann", "/");
      ADD_FAILURE() << "accepted " << c.typed;
    } catch (const InstallError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The procedure

class SetupInstall : public testing::Test {
 protected:
  void SetUp() override {
    home_ = root_ / "home";
    work_ = root_ / "work";
    program_dir_ = root_ / "dist";
    bundle_ = program_dir_ / "app_bundle";
    fs::create_directories(home_);
    fs::create_directories(work_);
    write_text(bundle_ / "Glimmora", FAKE_PROGRAM, 0755);
    write_text(bundle_ / "Glimmora_Icon.png", "\x89PNG icon bytes");
    write_text(bundle_ / "lib/libextra.so", "library");
  }

  InstallRequest request(const std::string& target, bool dry_run = false) {
    InstallRequest r;
    r.target = target;
    r.home = home_;
    r.program_dir = program_dir_;
    r.working_dir = work_;
    r.dry_run = dry_run;
    r.run_tool = [this](const std::vector<std::string>& argv) { tool_calls_.push_back(argv); };
    return r;
  }

  // The message of the installation's failure; empty when it succeeded.
  static std::string failure_of(const InstallRequest& r) {
    try {
      install(r);
    } catch (const InstallError& e) {
      return e.what();
    }
    return "";
  }

  fs::path applications() const { return home_ / ".local/share/applications"; }
  fs::path desktop_entry() const { return applications() / "glimmora.desktop"; }
  fs::path menu_icon() const {
    return home_ / ".local/share/icons/hicolor/256x256/apps/glimmora.png";
  }

  // Runs the installed launcher with bash from `cwd` with `args` and returns what the program
  // recorded: the folder it was started in, then its arguments, one a line.
  std::string run_launcher(const fs::path& target, const std::vector<std::string>& args = {},
                           const fs::path& cwd = "/") {
    const fs::path out = root_ / "launcher.out";
    fs::remove(out);
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec bash \"$@\"", cwd.string(),
                                     (target / "launch.sh").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(run_program(argv, {{"GLIMMORA_TEST_OUT", out.string()}}), 0);
    return read_text(out);
  }

  UninstallRequest uninstall_request(const fs::path& target) {
    UninstallRequest r;
    r.target = target.string();
    r.home = home_;
    r.working_dir = work_;
    r.run_tool = [this](const std::vector<std::string>& argv) { tool_calls_.push_back(argv); };
    return r;
  }

  // The message of the removal's failure; empty when it succeeded.
  std::string uninstall_failure(const fs::path& target) {
    try {
      (void)uninstall(uninstall_request(target));
    } catch (const InstallError& e) {
      return e.what();
    }
    return "";
  }

  // Every path below `folder`, relative to it, sorted.
  static std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      paths.push_back(fs::relative(it->path(), folder).string());
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  fixtures::TempDir root_{"glimmora-setup"};
  fs::path home_, work_, program_dir_, bundle_;
  std::vector<std::vector<std::string>> tool_calls_;
};

TEST_F(SetupInstall, FirstInstallationWritesEveryFile) {
  const fs::path target = home_ / "Glimmora";
  EXPECT_EQ(install(request(target.string())), target);

  EXPECT_EQ(read_text(target / "app_bundle/Glimmora"), FAKE_PROGRAM);
  EXPECT_EQ(mode_of(target / "app_bundle/Glimmora"), 0755u);
  EXPECT_EQ(read_text(target / "app_bundle/lib/libextra.so"), "library");
  EXPECT_EQ(read_text(target / "launch.sh"), launcher_text(target / "app_bundle"));
  EXPECT_EQ(mode_of(target / "launch.sh"), 0755u);
  EXPECT_EQ(read_text(desktop_entry()), desktop_entry_text(target / "launch.sh"));
  EXPECT_NE(
      read_text(desktop_entry()).find("Exec=\"" + (target / "launch.sh").string() + "\" %f\n"),
      std::string::npos);
  EXPECT_EQ(mode_of(desktop_entry()), 0755u);
  EXPECT_EQ(read_text(menu_icon()), read_text(bundle_ / "Glimmora_Icon.png"));

  const std::vector<std::vector<std::string>> expected_tools = {
      {"update-desktop-database", applications().string()},
      {"gtk-update-icon-cache", "-f", "-t", (home_ / ".local/share/icons/hicolor").string()},
  };
  EXPECT_EQ(tool_calls_, expected_tools);
  EXPECT_EQ(run_launcher(target), (target / "app_bundle").string() + "\n");
}

TEST_F(SetupInstall, SecondInstallationReplacesOnlyItsOwnFiles) {
  const fs::path target = root_ / "apps";
  write_text(target / "app_bundle/stale.txt", "from an older version");
  write_text(target / "launch.sh", "#!/bin/bash\necho old\n");
  write_text(target / "notes.txt", "the user's own file");
  write_text(menu_icon(), "old icon");
  write_text(desktop_entry(), "old entry");

  install(request(target.string()));

  EXPECT_FALSE(fs::exists(target / "app_bundle/stale.txt"));
  EXPECT_TRUE(fs::exists(target / "app_bundle/Glimmora"));
  EXPECT_EQ(read_text(target / "launch.sh"), launcher_text(target / "app_bundle"));
  EXPECT_EQ(read_text(target / "notes.txt"), "the user's own file");
  EXPECT_EQ(read_text(menu_icon()), read_text(bundle_ / "Glimmora_Icon.png"));
  EXPECT_EQ(read_text(desktop_entry()), desktop_entry_text(target / "launch.sh"));
}

TEST_F(SetupInstall, DryRunWritesEverythingButTheApplication) {
  fs::remove_all(bundle_);  // a dry run needs no application folder
  const fs::path target = root_ / "dry";
  install(request(target.string(), /*dry_run=*/true));

  EXPECT_TRUE(fs::is_directory(target / "app_bundle"));
  EXPECT_TRUE(fs::is_empty(target / "app_bundle"));
  EXPECT_EQ(read_text(target / "launch.sh"), launcher_text(target / "app_bundle"));
  EXPECT_TRUE(fs::is_regular_file(menu_icon()));
  EXPECT_EQ(fs::file_size(menu_icon()), 0u);
  EXPECT_EQ(read_text(desktop_entry()), desktop_entry_text(target / "launch.sh"));
  EXPECT_EQ(tool_calls_.size(), 2u);
}

TEST_F(SetupInstall, HeadlessTestingIsExactlyOne) {
  const char* saved = std::getenv(HEADLESS_TESTING_VARIABLE);
  const std::string saved_value = saved ? saved : "";
  for (const auto& [value, expected] :
       std::vector<std::pair<const char*, bool>>{{"1", true},
                                                 {"0", false},
                                                 {"", false},
                                                 {"1 ", false},
                                                 {"true", false},
                                                 {nullptr, false}}) {
    if (value) {
      ::setenv(HEADLESS_TESTING_VARIABLE, value, 1);
    } else {
      ::unsetenv(HEADLESS_TESTING_VARIABLE);
    }
    EXPECT_EQ(headless_testing_requested(), expected) << (value ? value : "(unset)");
  }
  if (saved) {
    ::setenv(HEADLESS_TESTING_VARIABLE, saved_value.c_str(), 1);
  } else {
    ::unsetenv(HEADLESS_TESTING_VARIABLE);
  }
}

TEST_F(SetupInstall, WithoutAnIconThereIsNoMenuIcon) {
  fs::remove(bundle_ / "Glimmora_Icon.png");
  install(request((root_ / "t").string()));
  EXPECT_FALSE(fs::exists(menu_icon()));
  EXPECT_TRUE(fs::exists(desktop_entry()));
}

TEST_F(SetupInstall, CacheToolsRunWithoutAShellAndTheirOutcomeIsIgnored) {
  // Stand-ins for the two tools record their arguments, complain on stderr and fail.
  const fs::path bin = root_ / "bin";
  const fs::path log = root_ / "tools.log";
  for (const char* tool : {"update-desktop-database", "gtk-update-icon-cache"}) {
    write_text(bin / tool,
               "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" >> \"" + log.string() + "\"\necho >> \"" +
                   log.string() + "\"\necho broken >&2\nexit 3\n",
               0755);
  }
  const char* saved_path = std::getenv("PATH");
  const std::string path_value = saved_path ? saved_path : "";
  ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);

  InstallRequest r = request((home_ / "a b $(touch x)").string());
  r.run_tool = run_tool_quietly;
  const std::string failure = failure_of(r);

  // With neither tool on PATH the installation succeeds just the same.
  ::setenv("PATH", (root_ / "empty").string().c_str(), 1);
  const std::string failure_without_tools = failure_of(r);
  ::setenv("PATH", path_value.c_str(), 1);

  EXPECT_EQ(failure, "");
  EXPECT_EQ(failure_without_tools, "");
  EXPECT_EQ(read_text(log), (bin / "update-desktop-database").string() + "|" +
                                applications().string() + "|\n" +
                                (bin / "gtk-update-icon-cache").string() + "|-f|-t|" +
                                (home_ / ".local/share/icons/hicolor").string() + "|\n");
  EXPECT_FALSE(fs::exists(work_ / "x"));
}

TEST_F(SetupInstall, TargetThatIsAFileFails) {
  const fs::path file = root_ / "a-file";
  write_text(file, "keep me");
  const std::string failure = failure_of(request(file.string()));
  EXPECT_NE(failure.find(file.string()), std::string::npos) << failure;
  EXPECT_NE(failure.find("not a folder"), std::string::npos) << failure;
  EXPECT_EQ(read_text(file), "keep me");
  EXPECT_FALSE(fs::exists(desktop_entry()));
}

TEST_F(SetupInstall, MissingSourceLeavesTheEarlierInstallationAlone) {
  const fs::path target = root_ / "apps";
  write_text(target / "app_bundle/Glimmora", "earlier version", 0755);
  write_text(target / "launch.sh", "earlier launcher", 0755);
  fs::remove_all(bundle_);

  const std::string failure = failure_of(request(target.string()));
  EXPECT_NE(failure.find("app_bundle was not found"), std::string::npos) << failure;
  EXPECT_NE(failure.find(program_dir_.string()), std::string::npos) << failure;
  EXPECT_EQ(read_text(target / "app_bundle/Glimmora"), "earlier version");
  EXPECT_EQ(read_text(target / "launch.sh"), "earlier launcher");
  EXPECT_FALSE(fs::exists(home_ / ".local"));
  EXPECT_TRUE(tool_calls_.empty());
}

TEST_F(SetupInstall, SourceCandidatesInOrder) {
  // Beside the program file first, then one folder up.
  fs::create_directories(program_dir_ / "bin");
  EXPECT_EQ(find_source_folder(program_dir_), fs::absolute(program_dir_ / "app_bundle"));
  EXPECT_EQ(find_source_folder(program_dir_ / "bin"), program_dir_ / "bin/../app_bundle");
  write_text(program_dir_ / "bin/app_bundle/Glimmora", "the nearer one", 0755);
  EXPECT_EQ(find_source_folder(program_dir_ / "bin"), program_dir_ / "bin/app_bundle");
  EXPECT_EQ(find_source_folder(root_ / "nowhere"), std::nullopt);
  EXPECT_EQ(find_source_folder(""), std::nullopt);

  // A file named app_bundle is no application folder.
  write_text(root_ / "other/app_bundle", "a file");
  EXPECT_EQ(find_source_folder(root_ / "other"), std::nullopt);

  InstallRequest r = request((root_ / "t").string());
  r.program_dir = program_dir_ / "bin";
  install(r);
  EXPECT_EQ(read_text(root_ / "t/app_bundle/Glimmora"), "the nearer one");
}

TEST_F(SetupInstall, SymlinkedAppBundleIsUnlinkedNotEmptied) {
  const fs::path elsewhere = root_ / "precious";
  write_text(elsewhere / "data.txt", "must survive");
  const fs::path target = root_ / "apps";
  fs::create_directories(target);
  fs::create_directory_symlink(elsewhere, target / "app_bundle");
  fs::create_symlink(elsewhere / "data.txt", target / "launch.sh");

  install(request(target.string()));

  EXPECT_EQ(read_text(elsewhere / "data.txt"), "must survive");
  EXPECT_EQ(fs::directory_iterator(elsewhere)->path().filename(), "data.txt");
  EXPECT_FALSE(fs::is_symlink(target / "app_bundle"));
  EXPECT_FALSE(fs::is_symlink(target / "launch.sh"));
  EXPECT_TRUE(fs::exists(target / "app_bundle/Glimmora"));
}

TEST_F(SetupInstall, TargetOverlappingTheSourceIsRefused) {
  // Installing into the folder setup runs from would delete the application before copying it.
  for (const bool dry_run : {false, true}) {
    for (const fs::path& target :
         {program_dir_, program_dir_ / "app_bundle/sub", program_dir_ / "." / "."}) {
      const std::string failure = failure_of(request(target.string(), dry_run));
      EXPECT_NE(failure.find("overlaps the application folder"), std::string::npos)
          << target << ": " << failure;
      EXPECT_EQ(read_text(bundle_ / "Glimmora"), FAKE_PROGRAM);
    }
  }
  EXPECT_FALSE(fs::exists(program_dir_ / "launch.sh"));
}

TEST_F(SetupInstall, RelativeAndTildeTargetsBecomeAbsolute) {
  EXPECT_EQ(install(request("rel/Glimmora")), work_ / "rel/Glimmora");
  EXPECT_EQ(read_text(work_ / "rel/Glimmora/launch.sh"),
            launcher_text(work_ / "rel/Glimmora/app_bundle"));

  EXPECT_EQ(install(request("~/Apps/Glimmora")), home_ / "Apps/Glimmora");
  EXPECT_TRUE(fs::exists(home_ / "Apps/Glimmora/app_bundle/Glimmora"));
  EXPECT_EQ(read_text(desktop_entry()), desktop_entry_text(home_ / "Apps/Glimmora/launch.sh"));
  EXPECT_FALSE(fs::exists(work_ / "~"));
  // The launcher works from any folder, as the menu starts it.
  EXPECT_EQ(run_launcher(home_ / "Apps/Glimmora"),
            (home_ / "Apps/Glimmora/app_bundle").string() + "\n");
}

TEST_F(SetupInstall, TargetWithALineBreakIsRefusedBeforeAnythingIsWritten) {
  const fs::path target = root_ / "two\nlines";
  const std::string failure = failure_of(request(target.string()));
  EXPECT_NE(failure.find("line break"), std::string::npos) << failure;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

// Hostile folder names: the launcher must reach exactly that folder and run nothing else, and
// the desktop entry must stay valid and name exactly that launcher.
TEST_F(SetupInstall, HostileTargetsRoundTripAndRunNothing) {
  const fs::path pwned = root_ / "pwned";
  const std::string names[] = {
      "my apps",
      "say \"hi\"",
      "a$(touch " + pwned.string() + ")b",
      "a`touch " + pwned.string() + "`b",
      "$HOME ${PATH} $1",
      "100% %f %u %%",
      "back\\slash\\",
      "it's; rm -rf x & | < > * ? #",
      "tab\there",
      "[brackets] {braces} =eq",
      "caf\xc3\xa9 \xf0\x9f\x93\x81",
  };
  const bool have_validator = program_available("desktop-file-validate");
  const bool have_gio = program_available("gio");
  ASSERT_TRUE(have_validator) << "desktop-file-validate (desktop-file-utils) is needed";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path target = work_ / name;
    ASSERT_EQ(failure_of(request(target.string())), "");
    EXPECT_EQ(run_launcher(target), (target / "app_bundle").string() + "\n");
    EXPECT_EQ(run_program({"desktop-file-validate", "--no-hints", desktop_entry().string()}), 0);
    if (have_gio) {
      // GLib parses the Exec line as a desktop would and runs the launcher it names with the
      // file given, whose name is as hostile as the folder's.
      const fs::path picture = work_ / (name + ".png");
      write_text(picture, "picture");
      const fs::path out = root_ / "launcher.out";
      fs::remove(out);
      EXPECT_EQ(run_program({"gio", "launch", desktop_entry().string(), picture.string()},
                            {{"GLIMMORA_TEST_OUT", out.string()}}),
                0);
      const std::string expected =
          (target / "app_bundle").string() + "\n" + picture.string() + "\n";
      // gio returns once the launcher is started: wait for what it records.
      for (int i = 0; i < 1500 && read_text(out) != expected; ++i)
        ::usleep(20000);
      EXPECT_EQ(read_text(out), expected);
      fs::remove(picture);
    }
    EXPECT_FALSE(fs::exists(pwned));
  }
  // Nothing was written outside the targets and the data folders.
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(root_.path()))
    top.push_back(entry.path().filename());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"dist", "home", "launcher.out", "work"}));
  std::vector<std::string> in_home;
  for (const auto& entry : fs::directory_iterator(home_))
    in_home.push_back(entry.path().filename());
  EXPECT_EQ(in_home, std::vector<std::string>{".local"});
}

// Tests run as root, which ignores file modes: the installation runs in a child process that has
// dropped to the unprivileged user nobody, as setpriv --reuid --regid --clear-groups would.
TEST_F(SetupInstall, ReadOnlyFoldersFailWithTheirReason) {
  using fixtures::NOBODY;
  fs::permissions(root_.path(), static_cast<fs::perms>(0755));
  fs::permissions(home_, static_cast<fs::perms>(0755));
  ASSERT_EQ(::chown(home_.c_str(), NOBODY, NOBODY), 0);
  const fs::path read_only_parent = root_ / "readonly";
  fs::create_directories(read_only_parent);
  const fs::path earlier = root_ / "earlier";
  write_text(earlier / "app_bundle/Glimmora", "earlier version", 0755);

  struct Case {
    fs::path target;
    std::string message;
  };
  const Case cases[] = {
      {read_only_parent / "Glimmora", "Could not create the folder " +
                                          (read_only_parent / "Glimmora").string() +
                                          ": Permission denied"},
      {earlier, "Could not remove the earlier installation at " +
                    (earlier / "app_bundle").string() + ": Permission denied"},
  };
  for (const Case& c : cases) {
    const fixtures::ChildResult child =
        fixtures::run_as_nobody([&] { return failure_of(request(c.target.string())); });
    ASSERT_EQ(child.exit_code, 0) << child.output;
    EXPECT_EQ(child.output, c.message);
  }
  EXPECT_TRUE(fs::is_empty(read_only_parent));
  EXPECT_EQ(read_text(earlier / "app_bundle/Glimmora"), "earlier version");
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

TEST_F(SetupInstall, LauncherPassesArgumentsOnRelativeOnesAgainstTheCallersFolder) {
  const fs::path target = root_ / "apps";
  ASSERT_EQ(failure_of(request(target.string())), "");
  const fs::path caller = work_ / "my pics";
  fs::create_directories(caller);
  EXPECT_EQ(
      run_launcher(target, {"logo.png", "sub dir/a $b \"c\" 100%.png", "/abs/x.png", "--help", "-"},
                   caller),
      (target / "app_bundle").string() + "\n" + (caller / "logo.png").string() + "\n" +
          (caller / "sub dir/a $b \"c\" 100%.png").string() + "\n/abs/x.png\n--help\n-\n");
}

// ---------------------------------------------------------------------------------------------
// Removal

TEST_F(SetupInstall, UninstallRemovesWhatTheInstallationWroteAndNothingElse) {
  const fs::path target = root_ / "apps";
  ASSERT_EQ(failure_of(request(target.string())), "");
  write_text(target / "notes.txt", "mine");
  write_text(applications() / "other.desktop", "[Desktop Entry]\n");
  const std::vector<std::string> source = tree(program_dir_);
  tool_calls_.clear();

  const UninstallResult result = uninstall(uninstall_request(target));
  EXPECT_EQ(result.target, target);
  EXPECT_TRUE(result.menu_entry_removed);
  EXPECT_FALSE(result.target_folder_removed);
  EXPECT_EQ(tree(target), std::vector<std::string>{"notes.txt"});
  EXPECT_FALSE(fs::exists(desktop_entry()));
  EXPECT_FALSE(fs::exists(menu_icon()));
  EXPECT_TRUE(fs::exists(applications() / "other.desktop"));
  EXPECT_EQ(tree(program_dir_), source) << "the source app_bundle is untouched";
  const std::vector<std::vector<std::string>> expected_tools = {
      {"update-desktop-database", applications().string()},
      {"gtk-update-icon-cache", "-f", "-t", (home_ / ".local/share/icons/hicolor").string()},
  };
  EXPECT_EQ(tool_calls_, expected_tools);
}

TEST_F(SetupInstall, UninstallRemovesAnEmptiedTargetAndALinkedAppBundleOnlyAsALink) {
  const fs::path target = root_ / "linked";
  ASSERT_EQ(failure_of(request(target.string())), "");
  fs::remove_all(target / "app_bundle");
  fs::create_directory_symlink(bundle_, target / "app_bundle");

  const UninstallResult result = uninstall(uninstall_request(target));
  EXPECT_TRUE(result.target_folder_removed);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(read_text(bundle_ / "Glimmora"), FAKE_PROGRAM) << "the link's folder is untouched";
}

TEST_F(SetupInstall, UninstallLeavesTheMenuEntryOfAnotherInstallation) {
  const fs::path first = root_ / "first";
  const fs::path second = root_ / "second";
  ASSERT_EQ(failure_of(request(first.string())), "");
  ASSERT_EQ(failure_of(request(second.string())), "");  // the menu entry now runs this one

  const UninstallResult result = uninstall(uninstall_request(first));
  EXPECT_FALSE(result.menu_entry_removed);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(read_text(desktop_entry()), desktop_entry_text(second / "launch.sh"));
  EXPECT_TRUE(fs::exists(menu_icon()));
}

TEST_F(SetupInstall, UninstallRecognisesAnInstallationOfTheEarlierVersion) {
  const fs::path target = root_ / "100% old";
  ASSERT_EQ(failure_of(request(target.string())), "");
  write_text(target / "launch.sh", launcher_text_without_arguments(target / "app_bundle"), 0755);
  write_text(desktop_entry(),
             "[Desktop Entry]\nExec=\"" + root_.path().string() + "/100%% old/launch.sh\"\n");

  const UninstallResult result = uninstall(uninstall_request(target));
  EXPECT_TRUE(result.menu_entry_removed);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(SetupInstall, UninstallRefusesAFolderWithoutAnInstallationOfOursAndRemovesNothing) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> spoil;
    std::string reason;
  };
  const Case cases[] = {
      {"no launcher", [](const fs::path& t) { fs::remove(t / "launch.sh"); },
       "no launch.sh written by setup"},
      {"foreign launcher",
       [](const fs::path& t) { write_text(t / "launch.sh", "#!/bin/sh\necho mine\n", 0755); },
       "no launch.sh written by setup"},
      {"launcher of another folder",
       [](const fs::path& t) {
         write_text(t / "launch.sh", launcher_text("/elsewhere/app_bundle"), 0755);
       },
       "no launch.sh written by setup"},
      {"launcher as a link",
       [this](const fs::path& t) {
         write_text(root_ / "kept.sh", launcher_text(t / "app_bundle"), 0755);
         fs::remove(t / "launch.sh");
         fs::create_symlink(root_ / "kept.sh", t / "launch.sh");
       },
       "no launch.sh written by setup"},
      {"no program", [](const fs::path& t) { fs::remove(t / "app_bundle/Glimmora"); },
       "no app_bundle/Glimmora"},
      {"no folder", [](const fs::path& t) { fs::remove_all(t); }, "no launch.sh written by setup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = root_ / "apps";
    fs::remove_all(target);
    ASSERT_EQ(failure_of(request(target.string())), "");
    c.spoil(target);
    const std::vector<std::string> before = tree(target);
    const std::string entry = read_text(desktop_entry());
    tool_calls_.clear();

    EXPECT_EQ(uninstall_failure(target), "The folder " + target.string() +
                                             " does not hold an installation of Glimmora (" +
                                             c.reason + "). Nothing was removed.");
    EXPECT_EQ(tree(target), before);
    EXPECT_EQ(read_text(desktop_entry()), entry);
    EXPECT_TRUE(fs::exists(menu_icon()));
    EXPECT_TRUE(tool_calls_.empty());
  }
}

}  // namespace
}  // namespace glimmora::setup
