// The installation procedure of setup, into temporary home and target folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "glimmora/command_line.h"
#include "glimmora/version.h"
#include "setup/installation.h"
#include "tests/support/files.h"
#include "tests/support/requirements.h"
#include "tests/support/run_as_nobody.h"
#include "tests/support/temp_dir.h"

namespace glimmora::setup {
namespace {

// The first line truncates the record and the loop appends to it, so after a run the file holds
// the folder and then each argument on its own line. With no arguments there is only the folder
// line, and an empty argument shows as an empty line. The path of the record comes from the
// environment, which run_program can set for the child alone.
constexpr const char* FAKE_PROGRAM =
    "#!/bin/sh\n"
    "# Stands in for Glimmora: records the folder it was started in and its arguments.\n"
    "pwd > \"$GLIMMORA_TEST_OUT\"\n"
    "for arg; do printf '%s\\n' \"$arg\" >> \"$GLIMMORA_TEST_OUT\"; done\n";

using fixtures::read_text;

// Writes `text` to `path` with the given mode, making the folders on the way.
void write_text(const fs::path& path, const std::string& text, unsigned mode = 0644) {
  // Missing parent folders are made first, and ones that already exist are no error, so a test can
  // write a deep path such as lib/libextra.so in one call.
  fs::create_directories(path.parent_path());
  fixtures::write_text(path, text);
  // The mode is set explicitly after writing because the mode of a newly created file depends on
  // the umask. With this step a requested 0755 is exactly 0755, which the mode checks in the tests
  // rely on.
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// The status call follows links, so for a link this is the mode of its target. The mask also keeps
// the set-id and sticky bits, so a comparison with 0755 fails if one of those is set.
unsigned mode_of(const fs::path& path) {
  return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
}

// Runs a program without a shell; its exit code, or -1 when it did not exit normally.
int run_program(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& env = {}) {
  // Forking before touching the environment keeps the variables out of the test process: setenv
  // runs in the child only, and later tests see the environment unchanged.
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [name, value] : env)
      ::setenv(name.c_str(), value.c_str(), 1);
    // The pointers borrow from the strings in argv, which stay alive in the child until the exec
    // replaces it. The cast is needed because execvp takes pointers to non-const characters.
    std::vector<char*> args;
    for (const std::string& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    // execvp finds the end of the arguments by this null pointer. If it returns at all it has
    // failed, and the child then leaves with 127, the code a shell gives for a command not found.
    // _exit is used so that the copied test process runs no exit handlers and flushes no inherited
    // buffers.
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code, so it is reported as -1, which cannot be confused
  // with the codes 0 to 255 of a normal exit.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The name is handed to sh as $0 and quoted in the script, so it is looked up as one word and is
// not parsed as shell text.
bool program_available(const std::string& name) {
  return run_program({"sh", "-c", "command -v \"$0\" >/dev/null", name}) == 0;
}

// ---------------------------------------------------------------------------------------------
// The texts

TEST(SetupTexts, ShellDoubleQuoteEscape) {
  struct Case {
    std::string in, out;
  };
  // Inside double quotes only the double quote, the dollar, the backquote and the backslash need a
  // backslash here; the row of other shell characters must come back untouched. In the mixed case
  // the slash stays and the four special characters double, so 5 characters become 9.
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
  // The folder holds a dollar and two double quotes, so a launcher that pasted the path in
  // unescaped would fail the check of its last line. The expected ending starts with a line break,
  // which proves that the cd begins a line of its own.
  const std::string text = launcher_text("/x/$y \"z\"/app_bundle");
  EXPECT_TRUE(text.starts_with("#!/bin/bash\n"));
  EXPECT_TRUE(text.ends_with("\ncd \"/x/\\$y \\\"z\\\"/app_bundle\" && ./Glimmora \"$@\"\n"));
  // This text is compared in full because launchers of this form must still be recognised. Its
  // loop rotates the arguments: each round appends the rewritten one and drops the first. Called
  // in /w with a.png and -h, the list goes from "a.png -h" to "-h /w/a.png" to "/w/a.png -h", so
  // the order is kept. The loop's own list was expanded before the first round, so changing the
  // arguments inside it is harmless.
  EXPECT_EQ(launcher_text_keeping_dash_names("/home/ann/Glimmora/app_bundle"),
            "#!/bin/bash\n"
            "# Names relative to the caller's folder keep naming the caller's files after the cd.\n"
            "for arg; do case $arg in /* | -*) ;; *) arg=$PWD/$arg ;; esac; set -- \"$@\" "
            "\"$arg\"; shift; done\n"
            "cd \"/home/ann/Glimmora/app_bundle\" && ./Glimmora \"$@\"\n");
  // This form passes no arguments on, so a file given to it does not reach the program. It matters
  // only for recognising such launchers; the installation tests expect the launcher_text form to
  // be written.
  EXPECT_EQ(launcher_text_without_arguments("/x/$y/app_bundle"),
            "#!/bin/bash\ncd \"/x/\\$y/app_bundle\" && ./Glimmora\n");
}

// The folder is read back from each version's launcher, and nothing else passes as one.
TEST(SetupTexts, LauncherAppBundleReadsEveryVersionsLauncherBack) {
  // The second folder needs all four escapes of the shell quoting, and its backslash stands right
  // before a slash. Reading it back shows that unescaping is the exact reverse of escaping.
  const fs::path folders[] = {"/home/ann/Glimmora/app_bundle", "/x/$y \"z\" `q` \\/app_bundle",
                              "/a b/100%/app_bundle"};
  for (const fs::path& folder : folders) {
    for (const std::string& text : {launcher_text(folder), launcher_text_keeping_dash_names(folder),
                                    launcher_text_without_arguments(folder)}) {
      // The returned folder must be the unescaped path, since callers compare it with the folder
      // the launcher was found in.
      EXPECT_EQ(launcher_app_bundle(text), folder) << text;
      // One more line at the end makes the text foreign, so a launcher that the user has extended
      // is not taken for one of setup's and replaced or removed.
      EXPECT_EQ(launcher_app_bundle(text + "echo more\n"), std::nullopt) << text;
      // Only the first line is exchanged here, the rest stays the same after the first line break.
      // The interpreter line is therefore part of what is recognised.
      EXPECT_EQ(launcher_app_bundle("#!/bin/sh\n" + text.substr(text.find('\n') + 1)), std::nullopt)
          << text;
    }
  }
  // The last text breaks off inside the quoted path, with neither the closing quote nor the rest
  // of the command, so the reader has to cope with input that ends early.
  for (const char* other : {"", "mine\n", "#!/bin/bash\ncd \"/x/app_bundle\" && ./Other\n",
                            "#!/bin/bash\ncd \"/x/app_bundle"}) {
    EXPECT_EQ(launcher_app_bundle(other), std::nullopt) << other;
  }
}

TEST(SetupTexts, DesktopExecValue) {
  struct Case {
    std::string launcher, exec;
  };
  // The escapes are applied in layers: first the quoting of the argument, then the string escapes
  // of the entry. For a double quote in the path the quoting gives one backslash and the string
  // layer doubles it. A tab or carriage return needs only the string layer, which writes it as a
  // backslash and a letter, as the raw string shows. The field code %f stays outside the quotes.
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
  // The whole text is pinned, including the order of the lines, so a change to the entry has to be
  // made here as well. The second argument is the home folder, which the Name line shortens to ~
  // while the Exec line keeps the full path.
  EXPECT_EQ(desktop_entry_text("/home/ann/Glimmora/launch.sh", "/home/ann"),
            "[Desktop Entry]\n"
            "Version=1.0\n"
            "Type=Application\n"
            "Name=Glimmora (~/Glimmora)\n"
            "Comment=Polished Asset Icon Design Pipeline by Quenwick\n"
            "Exec=\"/home/ann/Glimmora/launch.sh\" %f\n"
            "Icon=glimmora\n"
            "Terminal=false\n"
            "StartupWMClass=glimmora\n"
            "Categories=Development;Graphics;\n"
            "MimeType=image/png;image/jpeg;image/webp;image/gif;image/bmp;image/tiff;image/heif;"
            "image/avif;image/svg+xml;\n");
}

// The package's entry (made at build time) and setup's come from the same lines: they differ
// only in where each finds the program and its icon, and in the name, by which the menu tells
// setup's entry (a file of another name, so both are listed) from the package's.
TEST(SetupTexts, PackageDesktopEntryHasSetupsLinesButItsOwnExecTryExecAndIcon) {
  // Separates the lines that may differ from those that must agree. The second part stays a list
  // rather than a set, so comparing two of them also compares the order and any repeated line.
  const auto split = [](const std::string& text) {
    std::map<std::string, std::string> keys;  // key -> value
    std::vector<std::string> order;           // every line but the four keys that may differ
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // A line without an equals sign, such as the group header, makes find return npos; the key
      // is then the whole line and it lands among the lines that must agree.
      const std::string key = line.substr(0, line.find('='));
      if (key == "Exec" || key == "TryExec" || key == "Icon" || key == "Name") {
        // The value starts one character after the key, past the equals sign: for "Icon=glimmora"
        // the key has 4 characters and the value begins at index 5.
        keys[key] = line.substr(key.size() + 1);
      } else {
        order.push_back(line);
      }
    }
    return std::pair{keys, order};
  };
  // The package's entry is read from the build folder, so the build step that generates it must
  // have run before this test.
  const fs::path built =
      fs::path(GLIMMORA_BINARY_DIR) / "data" / (std::string(APP_ID) + ".desktop");
  // A fatal check, because everything below reads this file and would only give confusing
  // differences without it.
  ASSERT_TRUE(fs::is_regular_file(built)) << built;
  const auto [package_keys, package_lines] = split(read_text(built));
  const auto [setup_keys, setup_lines] =
      split(desktop_entry_text("/home/ann/Glimmora/launch.sh", "/home/ann"));
  EXPECT_EQ(package_lines, setup_lines);
  // The map comparison is exact: the package must have all four keys, while setup's entry has no
  // TryExec. The package names its program without a path, so that it is found through PATH.
  EXPECT_EQ(package_keys, (std::map<std::string, std::string>{{"Exec", "glimmora %f"},
                                                              {"TryExec", "glimmora"},
                                                              {"Icon", APP_ID},
                                                              {"Name", "Glimmora"}}));
  EXPECT_EQ(setup_keys.count("TryExec"), 0u);
  EXPECT_EQ(setup_keys.at("Name"), "Glimmora (~/Glimmora)");
  // Guards the comparison above, which would also succeed if both texts were nearly empty.
  EXPECT_GT(setup_lines.size(), 5u);
}

// setup's menu entry names the folder it runs from, the home folder as ~, with the string
// escapes of a desktop entry (a % stays: only Exec has field codes).
TEST(SetupTexts, MenuEntryNameSaysWhereItRunsFrom) {
  struct Case {
    fs::path launcher;
    fs::path home;
    std::string name;  // the Name line's value
  };
  // The home folder must match whole path components: /home/anna is not below /home/ann although
  // the text begins alike. A launcher directly in the home folder gives a bare ~, and a trailing
  // slash on the home folder makes no difference. In the last case the backslash doubles and the
  // tab becomes a backslash and a t.
  const Case cases[] = {
      {"/home/ann/Glimmora/launch.sh", "/home/ann", "Glimmora (~/Glimmora)"},
      {"/home/ann/launch.sh", "/home/ann", "Glimmora (~)"},
      {"/home/ann/apps/my 100% Glimmora/launch.sh", "/home/ann/",
       "Glimmora (~/apps/my 100% Glimmora)"},
      {"/home/anna/Glimmora/launch.sh", "/home/ann", "Glimmora (/home/anna/Glimmora)"},
      {"/opt/Glimmora/launch.sh", "/home/ann", "Glimmora (/opt/Glimmora)"},
      {"/opt/a\\b\tc/launch.sh", "/home/ann", "Glimmora (/opt/a\\\\b\\tc)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launcher);
    const std::string entry = desktop_entry_text(c.launcher, c.home);
    // The line breaks on both sides make this a match of the complete line, so neither a longer
    // name nor a key that merely ends in Name can satisfy it.
    EXPECT_NE(entry.find("\nName=" + c.name + "\n"), std::string::npos) << entry;
    // Whatever the Name line contains, the launcher must still be readable from the Exec line,
    // since that is how an entry is matched to its installation.
    EXPECT_EQ(desktop_entry_launcher(entry), c.launcher);
  }
}

TEST(SetupTexts, DesktopEntryRunsRecognisesItsLauncherInEitherForm) {
  // The earlier form runs the quoted path directly even when it holds a percent sign, whereas
  // desktop_exec_value puts env in front of such a path. Both double the percent sign.
  const std::string earlier = "[Desktop Entry]\nExec=\"/a 100%%/launch.sh\"\nIcon=glimmora\n";
  struct Case {
    std::string entry;
    fs::path launcher;
    bool runs;
  };
  // The same launcher /a 100%/launch.sh is recognised in both forms. The folder Glim is a prefix
  // of Glimmora and must not match, so the comparison is of whole paths, and an entry with no Exec
  // line runs nothing.
  const Case cases[] = {
      {desktop_entry_text("/home/ann/Glimmora/launch.sh", "/home/ann"),
       "/home/ann/Glimmora/launch.sh", true},
      {desktop_entry_text("/a 100%/launch.sh", "/home/ann"), "/a 100%/launch.sh", true},
      {earlier, "/a 100%/launch.sh", true},
      {desktop_entry_text("/home/ann/Other/launch.sh", "/home/ann"), "/home/ann/Glimmora/launch.sh",
       false},
      {desktop_entry_text("/home/ann/Glimmora/launch.sh", "/home/ann"), "/home/ann/Glim/launch.sh",
       false},
      {"[Desktop Entry]\nName=Glimmora\n", "/home/ann/Glimmora/launch.sh", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(desktop_entry_runs(c.entry, c.launcher), c.runs) << c.entry << " / " << c.launcher;
}

// The launcher is read back from the entry, whatever the escapes its path needed.
TEST(SetupTexts, DesktopEntryLauncherReadsTheEntryBack) {
  // These paths cover each layer of escaping: the quoting characters, the percent signs that bring
  // in env, and the control characters that have string escapes.
  const fs::path launchers[] = {"/home/ann/Glimmora/launch.sh", "/a\"b $c `d` \\e/launch.sh",
                                "/100% %f/launch.sh", "/t\tr\r/launch.sh"};
  for (const fs::path& launcher : launchers) {
    EXPECT_EQ(desktop_entry_launcher(desktop_entry_text(launcher, "/home/ann")), launcher);
    // An additional word after the field code makes the line foreign, even though it names the
    // same launcher. An entry that the user has edited this way is thus not counted as setup's.
    EXPECT_EQ(desktop_entry_launcher("[Desktop Entry]\nExec=" + desktop_exec_value(launcher) +
                                     " --more\n"),
              std::nullopt);
  }
  EXPECT_EQ(desktop_entry_launcher("[Desktop Entry]\nExec=/usr/bin/other %f\n"), std::nullopt);
  EXPECT_EQ(desktop_entry_launcher("[Desktop Entry]\nName=Glimmora\n"), std::nullopt);
}

TEST(SetupTexts, ResolveTarget) {
  const fs::path home = "/home/ann";
  const fs::path cwd = "/work/here";
  struct Case {
    std::string typed;
    fs::path resolved;
  };
  // The result is made absolute but not tidied: "./x" keeps its dot and "../x" its two dots, which
  // the comparison sees because paths are compared component by component. Leading blanks stay as
  // well, since they can be part of a folder's name.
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
  // A line break is itself a control character but has a message of its own, so it must be tested
  // before the general check. The string with the NUL needs its explicit length, because
  // construction from a plain literal would stop at the NUL. The literal with \x01 is split
  // because b is a hex digit: joined, it would be read as the single character \x1b.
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
      // Reached only when nothing was thrown. It records a failure without leaving the loop, so
      // the remaining inputs are still tried.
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
  // Googletest makes a new fixture object for each test and calls this first, so tests share no
  // files. Home, working folder and program folder are siblings below one temporary root, which
  // lets a test check that nothing appeared anywhere else in it.
  void SetUp() override {
    home_ = root_ / "home";
    work_ = root_ / "work";
    program_dir_ = root_ / "dist";
    bundle_ = program_dir_ / "app_bundle";
    fs::create_directories(home_);
    fs::create_directories(work_);
    // The program must be executable, because run_launcher really starts the installed copy.
    write_text(bundle_ / "Glimmora", FAKE_PROGRAM, 0755);
    write_text(bundle_ / "Glimmora_Icon.png", "\x89PNG icon bytes");
    // A file in a subfolder makes the tests notice a copy that stops at the top level of the
    // bundle.
    write_text(bundle_ / "lib/libextra.so", "library");
  }

  InstallRequest request(const std::string& target, bool dry_run = false) {
    // Home and working folder are passed in the request rather than taken from the process, which
    // keeps an installation under test away from the real home folder.
    InstallRequest r;
    r.target = target;
    r.home = home_;
    r.program_dir = program_dir_;
    r.working_dir = work_;
    r.dry_run = dry_run;
    // No real tool is run here; the command line is only noted. The calls pile up over several
    // installations in one test, so a test that counts those of a later step has to clear the list
    // first. The lambda holds the fixture's pointer, so the request must not outlive the fixture.
    r.run_tool = [this](const std::vector<std::string>& argv) { tool_calls_.push_back(argv); };
    return r;
  }

  // The message of the installation's failure; empty when it succeeded.
  static std::string failure_of(const InstallRequest& r) {
    // Only InstallError is turned into text. Any other exception passes through and fails the
    // test, so an unexpected kind of error is not mistaken for a proper refusal.
    try {
      install(r);
    } catch (const InstallError& e) {
      return e.what();
    }
    return "";
  }

  fs::path applications() const { return home_ / ".local/share/applications"; }
  fs::path desktop_entry() const { return applications() / "glimmora.desktop"; }
  // The file's base name has to agree with the Icon line of the entry, which gives the bare name
  // glimmora and leaves the lookup to the icon theme.
  fs::path menu_icon() const {
    return home_ / ".local/share/icons/hicolor/256x256/apps/glimmora.png";
  }

  // Runs the installed launcher with bash from `cwd` with `args` and returns what the program
  // recorded: the folder it was started in, then its arguments, one a line.
  std::string run_launcher(const fs::path& target, const std::vector<std::string>& args = {},
                           const fs::path& cwd = "/") {
    const fs::path out = root_ / "launcher.out";
    // The record of an earlier run is removed first; otherwise a launcher that starts nothing
    // could pass on the strength of the old file.
    fs::remove(out);
    // sh receives the folder as $0 and the launcher with its arguments as "$@", so names with
    // quotes, dollars or blanks are not parsed by this helper's own shell. Any expansion that does
    // happen is therefore the launcher's doing. bash then replaces sh through exec, and its exit
    // code is the one checked.
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec bash \"$@\"", cwd.string(),
                                     (target / "launch.sh").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(run_program(argv, {{"GLIMMORA_TEST_OUT", out.string()}}), 0);
    return read_text(out);
  }

  // Mirrors request(), with the same home, working folder and recording of tools, so that a
  // removal looks for the menu files exactly where the installation put them.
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
    // With an error code instead of exceptions, a folder that does not exist gives an empty list.
    // The loop also has to advance with increment(ec), as the plain ++ may throw.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      paths.push_back(fs::relative(it->path(), folder).string());
    // Directory iteration has no defined order, so without sorting two equal trees could compare
    // as different.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // Declared before the paths that are built from it. Members are destroyed in reverse order, so
  // the temporary folder is the last of these to go.
  fixtures::TempDir root_{"glimmora-setup"};
  fs::path home_, work_, program_dir_, bundle_;
  std::vector<std::vector<std::string>> tool_calls_;
};

TEST_F(SetupInstall, FirstInstallationWritesEveryFile) {
  const fs::path target = home_ / "Glimmora";
  // The return value is the resolved absolute target, here the same path as the one typed.
  EXPECT_EQ(install(request(target.string())), target);

  EXPECT_EQ(read_text(target / "app_bundle/Glimmora"), FAKE_PROGRAM);
  // The copy must keep the executable bits of the source, or the launcher could not start the
  // program.
  EXPECT_EQ(mode_of(target / "app_bundle/Glimmora"), 0755u);
  EXPECT_EQ(read_text(target / "app_bundle/lib/libextra.so"), "library");
  EXPECT_EQ(read_text(target / "launch.sh"), launcher_text(target / "app_bundle"));
  EXPECT_EQ(mode_of(target / "launch.sh"), 0755u);
  EXPECT_EQ(read_text(desktop_entry()), desktop_entry_text(target / "launch.sh", home_));
  EXPECT_NE(
      read_text(desktop_entry()).find("Exec=\"" + (target / "launch.sh").string() + "\" %f\n"),
      std::string::npos);
  EXPECT_EQ(mode_of(desktop_entry()), 0755u);
  EXPECT_EQ(read_text(menu_icon()), read_text(bundle_ / "Glimmora_Icon.png"));

  // Each inner list is one command line. The order counts as well: the desktop database is
  // refreshed first, then the icon cache of the hicolor theme.
  const std::vector<std::vector<std::string>> expected_tools = {
      {"update-desktop-database", applications().string()},
      {"gtk-update-icon-cache", "-f", "-t", (home_ / ".local/share/icons/hicolor").string()},
  };
  EXPECT_EQ(tool_calls_, expected_tools);
  // Beyond comparing texts, this runs the installed launcher from / and sees the program start
  // inside the installed app_bundle with no arguments.
  EXPECT_EQ(run_launcher(target), (target / "app_bundle").string() + "\n");
}

TEST_F(SetupInstall, SecondInstallationReplacesOnlyItsOwnFiles) {
  const fs::path target = root_ / "apps";
  ASSERT_EQ(failure_of(request(target.string())), "");
  // This file is not in the source bundle. It must be gone afterwards, which shows that app_bundle
  // is replaced as a whole and not merged with the new copy.
  write_text(target / "app_bundle/stale.txt", "from an older version");
  // The launcher is put into another form that setup recognises, so the target still counts as an
  // installation of setup's and its launcher is brought up to the present text.
  write_text(target / "launch.sh", launcher_text_without_arguments(target / "app_bundle"), 0755);
  write_text(target / "notes.txt", "the user's own file");
  write_text(menu_icon(), "old icon");
  // Unlike app_bundle and launch.sh, the menu entry and the icon are overwritten even though these
  // contents are not of setup's making.
  write_text(desktop_entry(), "old entry");

  // Called directly rather than through failure_of, so an exception fails the test with its own
  // message.
  install(request(target.string()));

  EXPECT_FALSE(fs::exists(target / "app_bundle/stale.txt"));
  EXPECT_TRUE(fs::exists(target / "app_bundle/Glimmora"));
  EXPECT_EQ(read_text(target / "launch.sh"), launcher_text(target / "app_bundle"));
  EXPECT_EQ(read_text(target / "notes.txt"), "the user's own file");
  EXPECT_EQ(read_text(menu_icon()), read_text(bundle_ / "Glimmora_Icon.png"));
  EXPECT_EQ(read_text(desktop_entry()), desktop_entry_text(target / "launch.sh", home_));
}

TEST_F(SetupInstall, DryRunWritesEverythingButTheApplication) {
  fs::remove_all(bundle_);  // a dry run needs no application folder
  const fs::path target = root_ / "dry";
  install(request(target.string(), /*dry_run=*/true));

  EXPECT_TRUE(fs::is_directory(target / "app_bundle"));
  // The folder is made but stays empty, which later has to be accepted as an earlier installation
  // even though the program is missing from it.
  EXPECT_TRUE(fs::is_empty(target / "app_bundle"));
  EXPECT_EQ(read_text(target / "launch.sh"), launcher_text(target / "app_bundle"));
  EXPECT_TRUE(fs::is_regular_file(menu_icon()));
  // With no bundle there is no icon to copy, yet the dry run still creates the file, with a length
  // of zero.
  EXPECT_EQ(fs::file_size(menu_icon()), 0u);
  EXPECT_EQ(read_text(desktop_entry()), desktop_entry_text(target / "launch.sh", home_));
  // The two cache tools are called in a dry run as well.
  EXPECT_EQ(tool_calls_.size(), 2u);
}

TEST_F(SetupInstall, HeadlessTestingIsExactlyOne) {
  // The pointer returned by getenv may stop being valid once the variable is changed, so the value
  // is copied before the loop. The pointer is afterwards used only to tell whether the variable
  // was set at all.
  const char* saved = std::getenv(HEADLESS_TESTING_VARIABLE);
  const std::string saved_value = saved ? saved : "";
  // A null value stands for the variable being unset, which is a separate case from the empty
  // string. The "1 " with a blank shows that the value is compared exactly, without trimming.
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
  // Puts the process back as it was, telling an unset variable from an empty one, so that tests
  // running later in the same process are not affected.
  if (saved) {
    ::setenv(HEADLESS_TESTING_VARIABLE, saved_value.c_str(), 1);
  } else {
    ::unsetenv(HEADLESS_TESTING_VARIABLE);
  }
}

TEST_F(SetupInstall, WithoutAnIconThereIsNoMenuIcon) {
  // The icon is optional in the bundle: its absence must not make the installation fail or leave
  // out the menu entry.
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
  // The outcome is kept and checked only after PATH is restored, so the changed variable cannot
  // leak out of this part of the test.
  const std::string failure = failure_of(r);

  // With neither tool on PATH the installation succeeds just the same.
  ::setenv("PATH", (root_ / "empty").string().c_str(), 1);
  // The second call installs over the first, with a PATH on which neither tool can be found.
  const std::string failure_without_tools = failure_of(r);
  ::setenv("PATH", path_value.c_str(), 1);

  EXPECT_EQ(failure, "");
  EXPECT_EQ(failure_without_tools, "");
  // The log has exactly one line per tool, so the second installation added nothing, and the two
  // tools ran one after the other in the expected order.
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
  // The message has to name the path, so the user can tell which file is in the way.
  EXPECT_NE(failure.find(file.string()), std::string::npos) << failure;
  EXPECT_NE(failure.find("not a folder"), std::string::npos) << failure;
  EXPECT_EQ(read_text(file), "keep me");
  EXPECT_FALSE(fs::exists(desktop_entry()));
}

TEST_F(SetupInstall, MissingSourceLeavesTheEarlierInstallationAlone) {
  const fs::path target = root_ / "apps";
  // Neither file here has a form that setup writes for certain: the launcher is plain text. The
  // refusal expected below is about the missing source all the same, so the source is looked for
  // before the contents of the target are judged.
  write_text(target / "app_bundle/Glimmora", "earlier version", 0755);
  write_text(target / "launch.sh", "earlier launcher", 0755);
  fs::remove_all(bundle_);

  const std::string failure = failure_of(request(target.string()));
  EXPECT_NE(failure.find("app_bundle was not found"), std::string::npos) << failure;
  EXPECT_NE(failure.find(program_dir_.string()), std::string::npos) << failure;
  EXPECT_EQ(read_text(target / "app_bundle/Glimmora"), "earlier version");
  EXPECT_EQ(read_text(target / "launch.sh"), "earlier launcher");
  // Not even the data folder in the home was made, so the check for the source comes before the
  // first write.
  EXPECT_FALSE(fs::exists(home_ / ".local"));
  EXPECT_TRUE(tool_calls_.empty());
}

TEST_F(SetupInstall, SourceCandidatesInOrder) {
  // Beside the program file first, then one folder up.
  fs::create_directories(program_dir_ / "bin");
  EXPECT_EQ(find_source_folder(program_dir_), fs::absolute(program_dir_ / "app_bundle"));
  // The folder above is returned with its ".." still in it; the path is not tidied.
  EXPECT_EQ(find_source_folder(program_dir_ / "bin"), program_dir_ / "bin/../app_bundle");
  // Once a bundle stands beside the program it wins over the one a folder higher, as the same call
  // now shows.
  write_text(program_dir_ / "bin/app_bundle/Glimmora", "the nearer one", 0755);
  EXPECT_EQ(find_source_folder(program_dir_ / "bin"), program_dir_ / "bin/app_bundle");
  // A missing folder and an empty path both give no result rather than an exception, so a caller
  // has to handle only the one case.
  EXPECT_EQ(find_source_folder(root_ / "nowhere"), std::nullopt);
  EXPECT_EQ(find_source_folder(""), std::nullopt);

  // A file named app_bundle is no application folder.
  write_text(root_ / "other/app_bundle", "a file");
  EXPECT_EQ(find_source_folder(root_ / "other"), std::nullopt);

  // Repeats the choice through install(), which must use the same order of candidates and so
  // copies the nearer bundle.
  InstallRequest r = request((root_ / "t").string());
  r.program_dir = program_dir_ / "bin";
  install(r);
  EXPECT_EQ(read_text(root_ / "t/app_bundle/Glimmora"), "the nearer one");
}

TEST_F(SetupInstall, TargetOverlappingTheSourceIsRefused) {
  // Installing into the folder setup runs from would delete the application before copying it.
  for (const bool dry_run : {false, true}) {
    // The first target would put its app_bundle on top of the source, the second lies inside the
    // source, and the third is the first one spelled with extra dots. A plain comparison of texts
    // would miss the last two.
    for (const fs::path& target :
         {program_dir_, program_dir_ / "app_bundle/sub", program_dir_ / "." / "."}) {
      const std::string failure = failure_of(request(target.string(), dry_run));
      EXPECT_NE(failure.find("overlaps the application folder"), std::string::npos)
          << target << ": " << failure;
      // Checked after each attempt, since the refusal is worth something only if the source is
      // still complete.
      EXPECT_EQ(read_text(bundle_ / "Glimmora"), FAKE_PROGRAM);
    }
  }
  EXPECT_FALSE(fs::exists(program_dir_ / "launch.sh"));
}

TEST_F(SetupInstall, RelativeAndTildeTargetsBecomeAbsolute) {
  // The relative name is resolved against the working folder in the request, not the folder the
  // test process happens to run in.
  EXPECT_EQ(install(request("rel/Glimmora")), work_ / "rel/Glimmora");
  EXPECT_EQ(read_text(work_ / "rel/Glimmora/launch.sh"),
            launcher_text(work_ / "rel/Glimmora/app_bundle"));

  EXPECT_EQ(install(request("~/Apps/Glimmora")), home_ / "Apps/Glimmora");
  EXPECT_TRUE(fs::exists(home_ / "Apps/Glimmora/app_bundle/Glimmora"));
  // The second installation has taken over the menu entry, since both share one path in the home
  // folder.
  EXPECT_EQ(read_text(desktop_entry()),
            desktop_entry_text(home_ / "Apps/Glimmora/launch.sh", home_));
  // An unexpanded tilde would have shown up as a folder literally named ~ in the working folder.
  EXPECT_FALSE(fs::exists(work_ / "~"));
  // The launcher works from any folder, as the menu starts it.
  EXPECT_EQ(run_launcher(home_ / "Apps/Glimmora"),
            (home_ / "Apps/Glimmora/app_bundle").string() + "\n");
}

TEST_F(SetupInstall, TargetWithALineBreakIsRefusedBeforeAnythingIsWritten) {
  const fs::path target = root_ / "two\nlines";
  const std::string failure = failure_of(request(target.string()));
  EXPECT_NE(failure.find("line break"), std::string::npos) << failure;
  // Resolving the target comes before creating anything, so neither the target nor the data folder
  // exists afterwards.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

// Hostile folder names: the launcher must reach exactly that folder and run nothing else, and
// the desktop entry must stay valid and name exactly that launcher.
TEST_F(SetupInstall, HostileTargetsRoundTripAndRunNothing) {
  // A marker that appears only if a command hidden in one of the names is run, whether by the
  // launcher or by the menu entry.
  const fs::path pwned = root_ / "pwned";
  // The two names with touch contain the marker's absolute path and therefore slashes, so as
  // targets they become several nested folders. The name ending in a backslash puts it directly
  // before the slash that follows, and the last one is UTF-8 with characters of two and four
  // bytes.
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
  // The validator is a requirement of the whole test, while a missing gio only leaves out the part
  // that launches the entry.
  GLIMMORA_NEEDS(have_validator, "desktop-file-validate is not installed (desktop-file-utils)");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path target = work_ / name;
    // Every round installs anew into another target, and the shared menu entry is rewritten for
    // it, so the checks below always look at the current name.
    ASSERT_EQ(failure_of(request(target.string())), "");
    EXPECT_EQ(run_launcher(target), (target / "app_bundle").string() + "\n");
    // The validator sees the file itself, so it catches a broken escape that setup's own reader
    // might accept because both make the same mistake.
    EXPECT_EQ(run_program({"desktop-file-validate", "--no-hints", desktop_entry().string()}), 0);
    if (have_gio) {
      // GLib parses the Exec line as a desktop would and runs the launcher it names with the
      // file given, whose name is as hostile as the folder's.
      const fs::path picture = work_ / (name + ".png");
      // The picture's name can contain slashes as well, so the helper that makes the missing
      // folders is needed here.
      write_text(picture, "picture");
      const fs::path out = root_ / "launcher.out";
      fs::remove(out);
      EXPECT_EQ(run_program({"gio", "launch", desktop_entry().string(), picture.string()},
                            {{"GLIMMORA_TEST_OUT", out.string()}}),
                0);
      // The picture is given as an absolute path and must arrive unchanged. The wait compares the
      // whole text, because the program writes its record line by line and a file that merely
      // exists may be incomplete. It tries 1500 times at 20 ms, which is up to 30 seconds.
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
  // The file launcher.out is the record made by the test itself. Anything else beyond the three
  // folders of the fixture would be a stray write.
  EXPECT_EQ(top, (std::vector<std::string>{"dist", "home", "launcher.out", "work"}));
  std::vector<std::string> in_home;
  for (const auto& entry : fs::directory_iterator(home_))
    in_home.push_back(entry.path().filename());
  EXPECT_EQ(in_home, std::vector<std::string>{".local"});
}

// Tests run as root, which ignores file modes: the installation runs in a child process that has
// dropped to the unprivileged user nobody, as setpriv --reuid --regid --clear-groups would.
TEST_F(SetupInstall, ReadOnlyFoldersFailWithTheirReason) {
  GLIMMORA_NEEDS_ROOT();
  using fixtures::NOBODY;
  // Other users need to be able to pass through the root and home folders, or the child would fail
  // there instead of at the target under test.
  fs::permissions(root_.path(), static_cast<fs::perms>(0755));
  fs::permissions(home_, static_cast<fs::perms>(0755));
  // Home belongs to nobody so that the data folders could be written; the failure can then come
  // only from the target.
  ASSERT_EQ(::chown(home_.c_str(), NOBODY, NOBODY), 0);
  const fs::path read_only_parent = root_ / "readonly";
  fs::create_directories(read_only_parent);
  const fs::path earlier = root_ / "earlier";
  // Written as root, so the earlier installation can be read by nobody but not changed. Its
  // launcher has setup's form, which takes the upgrade past the ownership check to the step that
  // needs write access.
  write_text(earlier / "app_bundle/Glimmora", "earlier version", 0755);
  write_text(earlier / "launch.sh", launcher_text(earlier / "app_bundle"), 0755);

  struct Case {
    fs::path target;
    std::string message;
  };
  // In the first case not even the target folder can be made. In the second the target exists and
  // is recognised, and the failure is the removal of the old app_bundle.
  const Case cases[] = {
      {read_only_parent / "Glimmora", "Could not create the folder " +
                                          (read_only_parent / "Glimmora").string() +
                                          ": Permission denied"},
      {earlier, "Could not remove " + (earlier / "app_bundle").string() +
                    ": Permission denied. Nothing was changed."},
  };
  for (const Case& c : cases) {
    // The child returns the failure message as its output, and its exit code tells whether that
    // output can be relied on. Files it changed would be visible here, which is what the checks
    // after the loop use.
    const fixtures::ChildResult child =
        fixtures::run_as_nobody([&] { return failure_of(request(c.target.string())); });
    ASSERT_EQ(child.exit_code, 0) << child.output;
    EXPECT_EQ(child.output, c.message);
  }
  EXPECT_TRUE(fs::is_empty(read_only_parent));
  EXPECT_EQ(read_text(earlier / "app_bundle/Glimmora"), "earlier version");
  EXPECT_FALSE(fs::exists(home_ / ".local"));
}

// Through the launcher, Glimmora must read its arguments as it would started in the caller's
// folder: the same action, the same file.
TEST_F(SetupInstall, LauncherGivesGlimmoraTheCallersMeaningOfItsArguments) {
  const fs::path target = root_ / "apps";
  ASSERT_EQ(failure_of(request(target.string())), "");
  const fs::path caller = work_ / "my pics";
  fs::create_directories(caller);
  // The cases mix relative names, absolute names, options and names after a double dash. After
  // "--" even "-x.png" is a file and has to gain the caller's folder, whereas before it the same
  // word has to stay an option. The last row must arrive as plain text, with neither a wildcard
  // nor a command expanded.
  const std::vector<std::vector<std::string>> cases = {
      {"logo.png"},
      {"sub dir/a $b \"c\" 100%.png"},
      {"/abs/x.png"},
      {"--", "-x.png"},
      {"--", "--"},
      {"--", "/abs/-y.png"},
      {"--", "-"},
      {"-"},
      {"--help"},
      {"-h"},
      {"--version"},
      {"-x.png"},
      {"--unknown", "a.png"},
      {""},
      {"--", ""},
      {"a.png", "b.png"},
      {"a.png", "--", "-b.png"},
      {"*.png", "$(touch pwned)", "`touch pwned`"},
  };
  // The current folder belongs to the whole process and parse_in changes it, so it is saved here
  // and restored in every round before the results are compared.
  const fs::path cwd = fs::current_path();
  for (const std::vector<std::string>& args : cases) {
    std::string shown;
    for (const std::string& arg : args)
      shown += "[" + arg + "] ";
    SCOPED_TRACE(shown);
    // What the program got, one line each: its folder, then the arguments.
    std::vector<std::string> got;
    std::string line;
    // Splits the record at each line break. An empty argument is an empty line and still becomes
    // an element: for "folder", a break and another break the result is the folder and one empty
    // string.
    for (const char c : run_launcher(target, args, caller)) {
      if (c == '\n') {
        got.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    // Fatal, since front() and erase() below need at least one element.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), (target / "app_bundle").string());
    got.erase(got.begin());
    // Compared before parsing, so an argument lost or split on the way is reported as such and not
    // as a difference in meaning.
    ASSERT_EQ(got.size(), args.size());
    // Parses as the program would when started in the given folder, which matters because relative
    // names depend on it. The raw pointers borrow from argv and are used only during the call.
    const auto parse_in = [](const fs::path& folder, const std::vector<std::string>& argv) {
      fs::current_path(folder);
      std::vector<const char*> raw;
      for (const std::string& arg : argv)
        raw.push_back(arg.c_str());
      return parse_command_line(raw);
    };
    // The arguments as typed are parsed in the caller's folder, those the launcher passed on are
    // parsed in app_bundle, and both must mean the same. For logo.png the launcher has to pass on
    // the path below "my pics", or the second parse would look inside app_bundle.
    const CommandLine direct = parse_in(caller, args);
    const CommandLine launched = parse_in(target / "app_bundle", got);
    fs::current_path(cwd);
    EXPECT_EQ(launched.action, direct.action);
    EXPECT_EQ(launched.file, direct.file);
    // Only the presence of an error is compared, not its wording.
    EXPECT_EQ(launched.error.empty(), direct.error.empty());
  }
  EXPECT_FALSE(fs::exists(caller / "pwned"));
  EXPECT_FALSE(fs::exists(target / "app_bundle/pwned"));
}

// The issue's own case, by name: `cd D; launch.sh -- -x.png` opens D/-x.png.
TEST_F(SetupInstall, LauncherGivesNamesAfterDoubleDashTheCallersFolder) {
  const fs::path target = root_ / "apps";
  ASSERT_EQ(failure_of(request(target.string())), "");
  const fs::path caller = work_ / "D";
  write_text(caller / "-x.png", "picture");
  // The record shows the double dash passed on as it was and the name after it made absolute, so
  // the name no longer begins with a dash.
  EXPECT_EQ(run_launcher(target, {"--", "-x.png"}, caller),
            (target / "app_bundle").string() + "\n--\n" + (caller / "-x.png").string() + "\n");
}

// ---------------------------------------------------------------------------------------------
// Removal

TEST_F(SetupInstall, UninstallRemovesWhatTheInstallationWroteAndNothingElse) {
  const fs::path target = root_ / "apps";
  ASSERT_EQ(failure_of(request(target.string())), "");
  // A file of the user's keeps the target from becoming empty, which is why the folder itself is
  // expected to stay.
  write_text(target / "notes.txt", "mine");
  write_text(applications() / "other.desktop", "[Desktop Entry]\n");
  const std::vector<std::string> source = tree(program_dir_);
  // Drops the two calls made by the installation, so that the comparison at the end sees only
  // those of the removal.
  tool_calls_.clear();

  const UninstallResult result = uninstall(uninstall_request(target));
  EXPECT_EQ(result.target, target);
  EXPECT_EQ(result.menu_entry, MenuEntry::removed);
  EXPECT_FALSE(result.target_folder_removed);
  // With the launcher, app_bundle and any hidden working names gone, the user's file is all that
  // the target holds.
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
  // The link leads to the source bundle itself, so a removal that went through it would delete the
  // original application.
  fs::create_directory_symlink(bundle_, target / "app_bundle");

  const UninstallResult result = uninstall(uninstall_request(target));
  // Nothing of the user's was in the target, so once setup's files are gone the empty folder goes
  // too.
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
  EXPECT_EQ(result.menu_entry, MenuEntry::another_installation);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(read_text(desktop_entry()), desktop_entry_text(second / "launch.sh", home_));
  // The icon stays because the second installation's entry still refers to it.
  EXPECT_TRUE(fs::exists(menu_icon()));
}

// What stands at the menu entry's path decides what becomes of the entry and the menu icon:
// only an entry of setup's that runs this installation goes, and the icon with it.
TEST_F(SetupInstall, UninstallSaysWhatTheMenuEntryIsAndKeepsWhatIsNotItsOwn) {
  struct Case {
    std::string name;
    // Runs after a fresh installation and changes what stands at the menu entry's path; the target
    // is passed in for the case that needs its launcher.
    std::function<void(const fs::path& target)> prepare;
    MenuEntry menu_entry;
    bool icon_stays;
  };
  const Case cases[] = {
      {"setup's entry for this installation", [](const fs::path&) {}, MenuEntry::removed, false},
      {"setup's entry for another installation",
       [this](const fs::path&) {
         write_text(desktop_entry(), desktop_entry_text(root_ / "other/launch.sh", home_), 0755);
       },
       MenuEntry::another_installation, true},
      {"the user's own entry",
       [this](const fs::path&) {
         write_text(desktop_entry(), "[Desktop Entry]\nName=Mine\nExec=mine %f\n");
       },
       MenuEntry::not_setups, true},
      {"a link to an entry of setup's form",
       [this](const fs::path& t) {
         // The text behind the link names this very installation and would match if read through
         // the link. It still counts as foreign, because setup writes a regular file there and not
         // a link.
         write_text(root_ / "kept.desktop", desktop_entry_text(t / "launch.sh", home_));
         fs::remove(desktop_entry());
         fs::create_symlink(root_ / "kept.desktop", desktop_entry());
       },
       MenuEntry::not_setups, true},
      {"no entry", [this](const fs::path&) { fs::remove(desktop_entry()); }, MenuEntry::none, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = root_ / "apps";
    fs::remove_all(target);
    // Removes the entry, link or icon that the previous case left, so each case starts from what
    // the installation writes.
    fs::remove_all(home_ / ".local");
    ASSERT_EQ(failure_of(request(target.string())), "");
    c.prepare(target);
    // The status of the link itself is asked for, so a link counts as present whether or not its
    // target exists. With no entry the text stays empty and is not used below.
    const std::string entry_before =
        fs::exists(fs::symlink_status(desktop_entry())) ? read_text(desktop_entry()) : "";

    UninstallResult result;
    // The result is declared outside because the macro takes a statement; the assignment inside it
    // leaves the value available for the checks that follow.
    ASSERT_NO_THROW(result = uninstall(uninstall_request(target)));
    EXPECT_EQ(result.menu_entry, c.menu_entry);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(fs::exists(menu_icon()), c.icon_stays);
    if (c.menu_entry == MenuEntry::removed || c.menu_entry == MenuEntry::none) {
      // Looks at the path without following links, so a dangling link left behind would also fail.
      EXPECT_FALSE(fs::exists(fs::symlink_status(desktop_entry())));
    } else {
      EXPECT_EQ(read_text(desktop_entry()), entry_before) << "the entry stays as it was";
    }
  }
  // The file behind the link was neither removed nor rewritten.
  EXPECT_EQ(read_text(root_ / "kept.desktop"), desktop_entry_text(root_ / "apps/launch.sh", home_));
}

TEST_F(SetupInstall, UninstallRecognisesAnInstallationOfTheEarlierVersion) {
  // The percent sign in the folder makes the earlier entry differ from today's: it has the doubled
  // percent sign but no env in front. Both that entry and the two-line launcher must be recognised
  // for the removal to be complete.
  const fs::path target = root_ / "100% old";
  ASSERT_EQ(failure_of(request(target.string())), "");
  write_text(target / "launch.sh", launcher_text_without_arguments(target / "app_bundle"), 0755);
  write_text(desktop_entry(),
             "[Desktop Entry]\nExec=\"" + root_.path().string() + "/100%% old/launch.sh\"\n");

  const UninstallResult result = uninstall(uninstall_request(target));
  EXPECT_EQ(result.menu_entry, MenuEntry::removed);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(SetupInstall, UninstallRefusesAFolderWithoutAnInstallationOfOursAndRemovesNothing) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> spoil;
    std::string reason;
  };
  // Recognition needs both a launcher of setup's form for this very folder, as a regular file, and
  // the program in app_bundle. The linked launcher has exactly the right text and is refused for
  // being a link. When the program is missing the launcher has passed, so the reason given is the
  // other one.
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
    // Taken after the damage, because the point is that the refusal changes nothing further.
    const std::vector<std::string> before = tree(target);
    const std::string entry = read_text(desktop_entry());
    tool_calls_.clear();

    // The whole message is compared, including the promise at its end, which the checks below then
    // hold it to.
    EXPECT_EQ(uninstall_failure(target), "The folder " + target.string() +
                                             " does not hold an installation of Glimmora (" +
                                             c.reason + "). Nothing was removed.");
    EXPECT_EQ(tree(target), before);
    EXPECT_EQ(read_text(desktop_entry()), entry);
    EXPECT_TRUE(fs::exists(menu_icon()));
    EXPECT_TRUE(tool_calls_.empty());
  }
}

// ---------------------------------------------------------------------------------------------
// Installing over something

// Runs `body` in a child process and returns its exit status and text. With `private_mounts`
// the child gets a mount namespace of its own, so its mounts vanish with it; it exits with
// CANNOT_MOUNT when it may not have one.
constexpr int CANNOT_MOUNT = 77;

// The child sends its text through a pipe and the parent reads to the end before it waits. The
// other order could hang: a text larger than the pipe's buffer would block the child while the
// parent waited for it to exit.
fixtures::ChildResult in_child(bool private_mounts, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0)
    return {-1, "pipe failed"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(60);
    // The child has closed its reading end and set an alarm by now, so a body that hangs is killed
    // after 60 seconds and reported as 128 + 14 = 142.
    int code = 0;
    std::string text;
    // A new namespace may start with mounts shared with the old one. Making the whole tree private
    // is what stops the child's mounts from spreading back to the system.
    if (private_mounts && (::unshare(CLONE_NEWNS) != 0 ||
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)) {
      text = std::string("no mount namespace: ") + std::strerror(errno);
      code = CANNOT_MOUNT;
    } else {
      // No exception may leave the child, or it would unwind into the copied test runner and carry
      // on with the tests a second time.
      try {
        text = body();
      } catch (const std::exception& e) {
        text = std::string("uncaught: ") + e.what();
        code = 4;
      }
    }
    // A write may take only part of the text, so the loop goes on from where the last one stopped
    // and gives up on an error.
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0)
        break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(code);
  }
  ::close(fds[1]);
  // The parent has closed its own writing end just before this. The read loop ends only when no
  // writer is left, so it would wait forever if that end were still open.
  fixtures::ChildResult result;
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
    result.output.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A signal is told apart from a normal exit by adding 128, as shells do, so that a killed child
  // cannot look like an exit code of 0.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Mounts a tmpfs of `size` on `folder` (in the child's own namespace); false when it may not.
bool mount_tmpfs(const fs::path& folder, const std::string& size) {
  // The folder has to exist to be mounted on. It stays on the underlying file system after the
  // namespace, and the mount with it, is gone.
  fs::create_directories(folder);
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

// Sets or clears the immutable flag of the file `path`; false when the file system has none.
bool set_immutable(const fs::path& path, bool on) {
  // O_NOFOLLOW makes the open fail on a link, so the flag is not changed on a file that a link
  // points to.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // The present flags are read first and only this bit is changed, so any other attributes of
    // the file survive.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// The order is essential: the groups go first and the user last, because after giving up root the
// process may no longer change its groups. Real, effective and saved ids are all set, so there is
// no way back, and for that reason this is to be called in a child process only.
bool drop_to_nobody() {
  using fixtures::NOBODY;
  return ::setgroups(0, nullptr) == 0 && ::setresgid(NOBODY, NOBODY, NOBODY) == 0 &&
         ::setresuid(NOBODY, NOBODY, NOBODY) == 0;
}

// Extends the fixture with ways to describe a whole folder or installation as text, so that
// "nothing changed" is one comparison, taken before and after, that also shows the difference when
// it fails.
class SetupInstallOver : public SetupInstall {
 protected:
  // Every entry below `folder`, links not followed: a folder with a slash, a link with its
  // target, a file with its text; one a line, sorted. Empty when `folder` does not exist.
  static std::string snapshot(const fs::path& folder) {
    std::vector<std::string> lines;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path name = fs::relative(it->path(), folder);
      // The link test has to come first, since is_directory follows links and would report a link
      // to a folder as a folder.
      if (it->is_symlink()) {
        lines.push_back(name.string() + " -> " + fs::read_symlink(it->path()).string());
      } else if (it->is_directory()) {
        lines.push_back(name.string() + "/");
      } else {
        lines.push_back(name.string() + " = " + read_text(it->path()));
      }
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
      text += line + "\n";
    return text;
  }

  // The hidden names an upgrade or removal works with that are left in `target`.
  static std::vector<std::string> hidden_left(const fs::path& target) {
    std::vector<std::string> left;
    for (const char* name : {".app_bundle.new", ".app_bundle.old", ".launch.sh.new"}) {
      std::error_code ec;
      // Examines the name itself without following it, so a dangling link is also found as
      // something left over.
      if (fs::exists(fs::symlink_status(target / name, ec)))
        left.push_back(name);
    }
    return left;
  }

  // Installs the source as version `version` (a file version.txt in app_bundle) into `target`,
  // with the user's file notes.txt beside it.
  void install_version(const fs::path& target, const std::string& version) {
    // This changes the shared source bundle, so later installations from it carry the same version
    // until the file is written again.
    write_text(bundle_ / "version.txt", version);
    // A fatal failure returns from this helper only; the calling test goes on.
    ASSERT_EQ(failure_of(request(target.string())), "");
    write_text(target / "notes.txt", "mine");
  }

  // What the installation in `target` is: the version its launcher starts, or "none" when
  // there is no working installation.
  std::string installed_version(const fs::path& target) {
    // Both the launcher and the program are needed before anything is run, so a half-present
    // installation gives "none" and not a failed launch.
    if (!fs::exists(target / "launch.sh") || !fs::exists(target / "app_bundle/Glimmora"))
      return "none";
    // The program records the folder it runs in as the launcher spelled it.
    const std::string ran_in = run_launcher(target);
    std::error_code ec;
    // The launcher may spell its folder differently from the target, for instance through a link,
    // so the folders are compared as file system objects and not as texts. The substr drops the
    // final line break, and the test for an empty record comes first because size() - 1 would wrap
    // around. A launcher that starts in another folder is "broken".
    if (ran_in.empty() ||
        !fs::equivalent(ran_in.substr(0, ran_in.size() - 1), target / "app_bundle", ec))
      return "broken";
    return read_text(target / "app_bundle/version.txt");
  }
};

// Install replaces only an earlier installation by setup; what else has the names app_bundle or
// launch.sh is the user's, named in the refusal and left as it was.
TEST_F(SetupInstallOver, InstallNeverReplacesWhatSetupDidNotWrite) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> named;  // what the refusal names, in order
  };
  const fs::path elsewhere = root_ / "precious";
  // An app_bundle is setup's only together with a launcher for this folder. The program alone is
  // not enough, and neither is a launcher beside a folder that holds other files and no program;
  // there the launcher is accepted and only app_bundle is named. A launcher for another folder
  // makes both names foreign.
  const Case cases[] = {
      {"a folder and a file of the user's",
       [](const fs::path& t) {
         write_text(t / "app_bundle/notes.txt", "x");
         write_text(t / "launch.sh", "mine\n");
       },
       {"app_bundle", "launch.sh"}},
      {"the user's app_bundle alone",
       [](const fs::path& t) { write_text(t / "app_bundle/x", "x"); },
       {"app_bundle"}},
      {"the user's launch.sh alone",
       [](const fs::path& t) { write_text(t / "launch.sh", "mine"); },
       {"launch.sh"}},
      {"the user's Glimmora in app_bundle, no launcher",
       [](const fs::path& t) { write_text(t / "app_bundle/Glimmora", "own build", 0755); },
       {"app_bundle"}},
      {"setup's launcher beside a folder without the program",
       [](const fs::path& t) {
         write_text(t / "app_bundle/photos/a.jpg", "photo");
         write_text(t / "launch.sh", launcher_text(t / "app_bundle"), 0755);
       },
       {"app_bundle"}},
      {"a launcher of setup's form for another folder",
       [](const fs::path& t) {
         write_text(t / "app_bundle/Glimmora", "program", 0755);
         write_text(t / "launch.sh", launcher_text("/elsewhere/app_bundle"), 0755);
       },
       {"app_bundle", "launch.sh"}},
      {"links to the user's files",
       [&](const fs::path& t) {
         write_text(elsewhere / "data.txt", "must survive");
         fs::create_directories(t);
         fs::create_directory_symlink(elsewhere, t / "app_bundle");
         fs::create_symlink(elsewhere / "data.txt", t / "launch.sh");
       },
       {"app_bundle", "launch.sh"}},
  };
  for (const bool dry_run : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (dry_run ? " (dry run)" : ""));
      // The whole home is removed, so the later check that no menu entry exists cannot be confused
      // by an earlier round.
      fs::remove_all(home_);
      fs::remove_all(elsewhere);
      const fs::path target = root_ / "T";
      fs::remove_all(target);
      c.prepare(target);
      // The folder the links lead to is included, because damage done through a link would not be
      // visible in the target alone.
      const std::string before = snapshot(target) + snapshot(elsewhere);

      std::string names;
      // Builds the list as the message has it: one item gives just its path, two are joined by "
      // and ". The words around it then switch between is and are, it and them.
      for (const std::string& item : c.named)
        names += (names.empty() ? "" : " and ") + (target / item).string();
      const bool one = c.named.size() == 1;
      EXPECT_EQ(failure_of(request(target.string(), dry_run)),
                "The target folder already holds " + names + ", which " + (one ? "is" : "are") +
                    " not from an installation of Glimmora by setup. Nothing was changed: please "
                    "move " +
                    (one ? "it" : "them") + " away or choose another folder.");
      EXPECT_EQ(snapshot(target) + snapshot(elsewhere), before);
      EXPECT_FALSE(fs::exists(desktop_entry()));
    }
  }

  // With the home folder as the target, ~/app_bundle is the user's too.
  fs::create_directories(home_);
  // Only app_bundle exists in the home, so the message must be in the singular and no launcher may
  // have been written beside it.
  write_text(home_ / "app_bundle/notes.txt", "x");
  EXPECT_EQ(failure_of(request("~")),
            "The target folder already holds " + (home_ / "app_bundle").string() +
                ", which is not from an installation of Glimmora by setup. Nothing was changed: "
                "please move it away or choose another folder.");
  EXPECT_EQ(read_text(home_ / "app_bundle/notes.txt"), "x");
  EXPECT_FALSE(fs::exists(home_ / "launch.sh"));
}

// An earlier installation by setup, in any version's form and under any spelling of the target,
// is upgraded: the new version starts, the user's files stay and nothing staged is left.
TEST_F(SetupInstallOver, InstallUpgradesEveryEarlierInstallationOfSetup) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> earlier;
    // Turns the real target into what the user types, so the installation can be made under one
    // name and upgraded under another.
    std::function<std::string(const fs::path&)> spelling;
  };
  const auto plain = [](const fs::path& t) { return t.string(); };
  const auto installed = [this](const fs::path& t) { install_version(t, "old"); };
  const Case cases[] = {
      {"this version's", installed, plain},
      {"the version keeping - names",
       [&](const fs::path& t) {
         installed(t);
         write_text(t / "launch.sh", launcher_text_keeping_dash_names(t / "app_bundle"), 0755);
       },
       plain},
      {"the two-line launcher",
       [&](const fs::path& t) {
         installed(t);
         write_text(t / "launch.sh", launcher_text_without_arguments(t / "app_bundle"), 0755);
       },
       plain},
      {"a dry run's empty app_bundle",
       [this](const fs::path& t) {
         // Here app_bundle is empty and has no program. Together with setup's launcher that is
         // still an installation of setup's, unlike a folder holding other files.
         ASSERT_EQ(failure_of(request(t.string(), true)), "");
         write_text(t / "notes.txt", "mine");
       },
       plain},
      {"a linked app_bundle",
       [&](const fs::path& t) {
         installed(t);
         // The real folder is moved away and a link put in its place. The upgrade must replace the
         // link itself and leave the folder behind it with the old version.
         fs::rename(t / "app_bundle", root_ / "linked");
         fs::create_directory_symlink(root_ / "linked", t / "app_bundle");
       },
       plain},
      {"typed ./T", installed, [](const fs::path& t) { return "./" + t.filename().string(); }},
      {"typed T/../T", installed,
       [](const fs::path& t) { return (t / ".." / t.filename()).string(); }},
      {"typed through a link", installed,
       [this](const fs::path& t) {
         // The link of an earlier round would make creating it again fail.
         fs::remove(work_ / "link");
         fs::create_directory_symlink(t, work_ / "link");
         return (work_ / "link").string();
       }},
      {"typed with a trailing slash", installed,
       [](const fs::path& t) { return t.string() + "/"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target lies directly in the working folder of the request, so that "./T" leads to it.
    const fs::path target = work_ / "T";
    fs::remove_all(target);
    c.earlier(target);
    write_text(bundle_ / "version.txt", "new");
    ASSERT_EQ(failure_of(request(c.spelling(target))), "");
    EXPECT_EQ(installed_version(target), "new");
    EXPECT_EQ(read_text(target / "notes.txt"), "mine");
    // The streamed front() is evaluated only when the expectation fails, and then the list is not
    // empty.
    EXPECT_TRUE(hidden_left(target).empty()) << hidden_left(target).front();
    EXPECT_FALSE(fs::is_symlink(target / "app_bundle"));
    EXPECT_TRUE(fs::exists(desktop_entry()));
    EXPECT_EQ(read_text(menu_icon()), read_text(bundle_ / "Glimmora_Icon.png"));
  }
  EXPECT_EQ(read_text(root_ / "linked/version.txt"), "old") << "a link's folder is not emptied";
}

// A failed upgrade leaves the earlier installation exactly as it was and nothing staged. Each
// case runs in a child process: as nobody (root reads every file), or with a tmpfs of its own.
TEST_F(SetupInstallOver, FailedUpgradeLeavesTheEarlierInstallation) {
  struct Case {
    std::string name;
    bool private_mounts;
    // Prepares the failure (as root) and returns false when it cannot be made here.
    std::function<bool(const fs::path& target)> prepare;
    bool as_nobody;
    std::string reason;  // what the message says about the failure
  };
  // Three kinds of trouble in copying: an entry that cannot be copied, one that cannot be read,
  // and no room for the copy. Each must come up while the new version is still being staged,
  // before the earlier one is touched.
  const Case cases[] = {
      {"an entry of the bundle that is neither file nor folder", false,
       [this](const fs::path&) { return ::mkfifo((bundle_ / "lib/pipe").c_str(), 0644) == 0; },
       false,
       "Could not copy " + (bundle_ / "lib/pipe").string() +
           ": it is neither a file nor a folder."},
      {"an unreadable file in the bundle", false,
       [this](const fs::path& t) {
         // The owner may only write this file now, so nobody cannot read it. Root could, hence the
         // change of user.
         fs::permissions(bundle_ / "lib/libextra.so", fs::perms::owner_write);
         // The target and the folders around it go to nobody, so that staging can begin and the
         // unreadable file is the only obstacle.
         for (const fs::path& p : {root_.path(), t, t.parent_path()}) {
           if (::chown(p.c_str(), fixtures::NOBODY, fixtures::NOBODY) != 0)
             return false;
         }
         return true;
       },
       true, "Could not read " + (bundle_ / "lib/libextra.so").string() + ": Permission denied."},
      {"a bundle that does not fit the file system", true,
       [this](const fs::path& t) {
         // The earlier installation already lies on the 2 MB tmpfs that holds the target.
         write_text(bundle_ / "big.bin", std::string(3 << 20, 'b'));
         return fs::exists(t / "launch.sh");
       },
       false, "No space left on device. "},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path small = root_ / "small";
    const fs::path target = small / "T";
    fs::remove_all(small);
    fs::create_directories(small);
    // The body runs in the child and reports in lines: the failure message, then whether the files
    // are unchanged, then the version before and after. The parent takes the text apart again
    // below.
    const fixtures::ChildResult child = in_child(c.private_mounts, [&]() -> std::string {
      if (c.private_mounts && !mount_tmpfs(small, "2m"))
        return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      install_version(target, "old");
      // Home and target are handed over in every case, also those that stay root, which keeps the
      // preparation the same. The lchown calls change a link itself and not what it points to.
      if (::chown(home_.c_str(), fixtures::NOBODY, fixtures::NOBODY) != 0)
        return "chown failed";
      for (const auto& item : fs::recursive_directory_iterator(home_)) {
        if (::lchown(item.path().c_str(), fixtures::NOBODY, fixtures::NOBODY) != 0)
          return "chown failed";
      }
      for (const auto& item : fs::recursive_directory_iterator(target)) {
        if (::lchown(item.path().c_str(), fixtures::NOBODY, fixtures::NOBODY) != 0)
          return "chown failed";
      }
      // Both the snapshot and the version are taken before the failure is prepared, so they
      // describe the installation as it worked.
      const std::string before = snapshot(target) + snapshot(home_);
      const std::string version = installed_version(target);
      write_text(bundle_ / "version.txt", "new");
      if (!c.prepare(target))
        return "cannot prepare the failure";
      if (c.as_nobody && !drop_to_nobody())
        return "cannot drop privileges";
      const std::string failure = failure_of(request(target.string()));
      const std::string after = snapshot(target) + snapshot(home_);
      // On a difference the report holds both snapshots, as the child's text is all that the
      // parent gets to see.
      return failure + "\n" +
             (after == before ? "unchanged" : "before:\n" + before + "after:\n" + after) + "\n" +
             version + " -> " + installed_version(target);
    });
    // Being unable to mount is a limit of the machine and not a failure. The case is noted and the
    // others still run.
    if (child.output.starts_with("cannot mount") || child.exit_code == CANNOT_MOUNT) {
      skipped += c.name + ": the tests may not mount here (" + child.output + "). ";
      continue;
    }
    ASSERT_EQ(child.exit_code, 0) << child.output;
    const std::string message = child.output.substr(0, child.output.find('\n'));
    EXPECT_TRUE(message.starts_with("Could not copy the application from " + bundle_.string() +
                                    " to " + (target / "app_bundle").string() + ": "))
        << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    // The failure must promise that the earlier installation is unchanged, and the next check
    // confirms that the promise holds: same files, and the launcher still starts "old".
    EXPECT_TRUE(message.ends_with(" The earlier installation is unchanged.")) << message;
    EXPECT_EQ(child.output.substr(child.output.find('\n') + 1), "unchanged\nold -> old");
    // The bundle is made good again for the next case.
    fs::remove(bundle_ / "lib/pipe");
    // The child's writes to the bundle are on the real file system and outlast it, so the parent
    // has to undo them. A big.bin left here would travel along into the next case.
    fs::remove(bundle_ / "big.bin");
    fs::permissions(bundle_ / "lib/libextra.so", static_cast<fs::perms>(0644));
  }
  if (!skipped.empty())
    GTEST_SKIP() << skipped;
}

// A run killed at any point leaves the target in one of these states. Install and uninstall put
// each right first: what install then finds is the earlier installation or the new one, whole,
// and uninstall removes it; no staged or old copy is left.
TEST_F(SetupInstallOver, InstallAndUninstallPutRightWhatAKilledRunLeft) {
  // setup marks a hidden folder before it puts anything else into it or renames it.
  const auto mark = [](const fs::path& folder) {
    write_text(folder / std::string(STAGING_MARK), "setup's");
  };
  // Rebuilds the state just before the first rename: a marked hidden folder with the full new
  // bundle, and the new launcher under its hidden name. The mark is written first, because without
  // it the folder would count as the user's.
  const auto stage = [this, mark](const fs::path& t) {
    mark(t / ".app_bundle.new");
    write_text(bundle_ / "version.txt", "new");
    fs::copy(bundle_, t / ".app_bundle.new", fs::copy_options::recursive);
    write_text(t / ".launch.sh.new", launcher_text(t / "app_bundle"), 0755);
  };
  const auto move = [mark](const fs::path& t, const char* from, const char* to) {
    // Only a folder moved to .app_bundle.old is marked here; .app_bundle.new already got its mark
    // when it was staged.
    if (std::string(to) == ".app_bundle.old")
      mark(t / from);
    fs::rename(t / from, t / to);
  };
  struct Case {
    std::string name;
    bool first_installation;  // else an earlier version "old" is installed
    std::function<void(const fs::path&)> crash;
    std::string recovered;  // the version the target holds once put right
  };
  // The turning point is the rename of .app_bundle.new to app_bundle. A run killed before it goes
  // back to "old", one killed after it goes on to "new", even if the launcher was still the
  // earlier one. For a removal it is the launcher that decides: while it stands the old version
  // comes back, and once it is gone the removal is completed.
  const Case cases[] = {
      {"copy cut short", false,
       [&](const fs::path& t) {
         mark(t / ".app_bundle.new");
         write_text(t / ".app_bundle.new/lib/libextra.so", "libr");
       },
       "old"},
      {"copy cut short, first installation", true,
       [&](const fs::path& t) {
         mark(t / ".app_bundle.new");
         write_text(t / ".app_bundle.new/Glim", "Gl");
       },
       "none"},
      {"staged, nothing renamed", false, stage, "old"},
      {"staged, the earlier app_bundle marked but not yet moved", false,
       [&](const fs::path& t) {
         stage(t);
         mark(t / "app_bundle");
       },
       "old"},
      {"earlier app_bundle moved aside", false,
       [&](const fs::path& t) {
         stage(t);
         move(t, "app_bundle", ".app_bundle.old");
       },
       "old"},
      {"new app_bundle in place, its launcher not", false,
       [&](const fs::path& t) {
         stage(t);
         move(t, "app_bundle", ".app_bundle.old");
         move(t, ".app_bundle.new", "app_bundle");
       },
       "new"},
      {"new app_bundle in place, first installation", true,
       [&](const fs::path& t) {
         stage(t);
         move(t, ".app_bundle.new", "app_bundle");
       },
       "new"},
      {"earlier app_bundle partly removed", false,
       [&](const fs::path& t) {
         stage(t);
         move(t, "app_bundle", ".app_bundle.old");
         move(t, ".app_bundle.new", "app_bundle");
         move(t, ".launch.sh.new", "launch.sh");
         fs::remove(t / ".app_bundle.old/Glimmora");
       },
       "new"},
      {"removal: app_bundle moved aside", false,
       [&](const fs::path& t) { move(t, "app_bundle", ".app_bundle.old"); }, "old"},
      {"removal: launcher gone", false,
       [&](const fs::path& t) {
         move(t, "app_bundle", ".app_bundle.old");
         fs::remove(t / "launch.sh");
         fs::remove(t / ".app_bundle.old/Glimmora");
       },
       "none"},
  };
  // Each state is followed by three different next runs, since install and uninstall both begin by
  // putting the target right.
  enum class Then { failing_install, install, uninstall };
  for (const Case& c : cases) {
    for (const Then then : {Then::failing_install, Then::install, Then::uninstall}) {
      SCOPED_TRACE(c.name + " then " +
                   (then == Then::install     ? "install"
                    : then == Then::uninstall ? "uninstall"
                                              : "an install that fails"));
      const fs::path target = root_ / "T";
      fs::remove_all(target);
      // The pipe made for a failing install would otherwise break the following rounds, as they
      // copy from the same bundle.
      fs::remove(bundle_ / "lib/pipe");
      if (c.first_installation) {
        write_text(target / "notes.txt", "mine");
      } else {
        install_version(target, "old");
      }
      c.crash(target);
      // Some states do not stage anything, so the source is made "new" here for all of them; any
      // "old" seen later must come from the target.
      write_text(bundle_ / "version.txt", "new");
      switch (then) {
        case Then::failing_install: {
          // An upgrade that fails after putting right shows what it was put right to.
          ASSERT_EQ(::mkfifo((bundle_ / "lib/pipe").c_str(), 0644), 0);
          // The pipe makes the copy fail after the recovery has been done, which exposes the
          // recovered state before a successful upgrade could hide it.
          const std::string failure = failure_of(request(target.string()));
          EXPECT_NE(failure.find("neither a file nor a folder"), std::string::npos) << failure;
          EXPECT_EQ(installed_version(target), c.recovered);
          break;
        }
        case Then::install:
          EXPECT_EQ(failure_of(request(target.string())), "");
          EXPECT_EQ(installed_version(target), "new");
          break;
        case Then::uninstall:
          // There never was a complete installation here, so uninstall refuses, but it still
          // clears away the marked leftovers and says so.
          if (c.first_installation && c.recovered == "none") {
            EXPECT_EQ(uninstall_failure(target),
                      "The folder " + target.string() +
                          " does not hold an installation of Glimmora (no launch.sh written by "
                          "setup). Only what an interrupted run of setup left was removed.");
          } else {
            // A removal killed after its launcher went is finished, and that is a success.
            UninstallResult result;
            EXPECT_NO_THROW(result = uninstall(uninstall_request(target)));
            // The flag is true only for the state in which the launcher had already gone; in the
            // others uninstall first restores a whole installation and then removes it in the
            // ordinary way.
            EXPECT_EQ(result.finished_interrupted_removal, c.recovered == "none");
            EXPECT_FALSE(result.target_folder_removed);
          }
          EXPECT_EQ(snapshot(target), "notes.txt = mine\n");
          break;
      }
      // The mark is for hidden folders only. It has to be taken off once a folder carries the name
      // app_bundle, also when an old one that was marked stays in place or is moved back.
      EXPECT_FALSE(fs::exists(target / "app_bundle" / STAGING_MARK)) << "a mark left in place";
      EXPECT_TRUE(hidden_left(target).empty()) << hidden_left(target).front();
      EXPECT_EQ(read_text(target / "notes.txt"), "mine");
    }
  }
}

// The hidden names setup stages with are setup's only when setup marked them. Anything else of
// those names is the user's: install refuses to go on (it needs the names), uninstall never
// renames or removes it, with or without an installation beside it.
TEST_F(SetupInstallOver, HiddenNamesSetupDidNotMarkAreTheUsers) {
  const fs::path precious = root_ / "precious";
  struct Case {
    std::string name;
    std::function<void(const fs::path& target)> prepare;
    std::vector<std::string> named;  // what install's refusal names, in order
  };
  // Neither the name, an empty folder nor a plausible text makes an item setup's. In the case with
  // links a file with the look of a mark lies in the folder behind them, and following the link to
  // find it would put the user's files at risk. The refusal names the items in a fixed order,
  // whatever the order in which they were made.
  const Case cases[] = {
      {"a .app_bundle.old of the user's",
       [](const fs::path& t) { write_text(t / ".app_bundle.old/Glimmora", "own build", 0755); },
       {".app_bundle.old"}},
      {"an empty .app_bundle.new",
       [](const fs::path& t) { fs::create_directories(t / ".app_bundle.new"); },
       {".app_bundle.new"}},
      {"a .launch.sh.new of the user's",
       [](const fs::path& t) { write_text(t / ".launch.sh.new", "mine\n"); },
       {".launch.sh.new"}},
      {"a launcher of setup's form for another folder as .launch.sh.new",
       [](const fs::path& t) {
         write_text(t / ".launch.sh.new", launcher_text("/elsewhere/app_bundle"), 0755);
       },
       {".launch.sh.new"}},
      {"links of the hidden names to the user's files",
       [&](const fs::path& t) {
         write_text(precious / ".made-by-glimmora-setup", "looks like a mark");
         write_text(precious / "data.txt", "must survive");
         fs::create_directories(t);
         fs::create_directory_symlink(precious, t / ".app_bundle.old");
         fs::create_directory_symlink(precious, t / ".app_bundle.new");
       },
       {".app_bundle.new", ".app_bundle.old"}},
      {"all three",
       [](const fs::path& t) {
         write_text(t / ".app_bundle.new/a", "a");
         write_text(t / ".app_bundle.old/b", "b");
         write_text(t / ".launch.sh.new", "c");
       },
       {".app_bundle.new", ".app_bundle.old", ".launch.sh.new"}},
  };
  for (const bool with_installation : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (with_installation ? ", beside an installation" : ", alone"));
      const fs::path target = root_ / "T";
      fs::remove_all(target);
      fs::remove_all(precious);
      fs::remove_all(home_ / ".local");
      if (with_installation) {
        install_version(target, "old");
      } else {
        write_text(target / "notes.txt", "mine");
      }
      c.prepare(target);
      const std::string before = snapshot(target) + snapshot(precious) + snapshot(home_);
      // Kept apart from the combined snapshot, because the removal below may rightly change target
      // and home but not this folder.
      const std::string precious_before = snapshot(precious);

      std::string names;
      for (const std::string& name : c.named)
        names += (names.empty() ? "" : " and ") + (target / name).string();
      // The same refusal is expected with and without an installation, so the hidden names are
      // checked even when the target could otherwise be upgraded.
      EXPECT_EQ(failure_of(request(target.string())),
                "The target folder holds " + names +
                    ", which setup did not make but needs for the installation. Nothing was "
                    "changed: please move " +
                    (c.named.size() == 1 ? "it" : "them") + " away or choose another folder.");
      EXPECT_EQ(snapshot(target) + snapshot(precious) + snapshot(home_), before);

      const std::string failure = uninstall_failure(target);
      // A removal needs just this one of the three names, since it moves app_bundle there first.
      // The other two do not stand in its way.
      const bool blocks_removal =
          std::find(c.named.begin(), c.named.end(), ".app_bundle.old") != c.named.end();
      if (!with_installation) {
        EXPECT_EQ(failure, "The folder " + target.string() +
                               " does not hold an installation of Glimmora (no launch.sh "
                               "written by setup). Nothing was removed.");
      } else if (blocks_removal) {
        EXPECT_NE(failure.find("which setup did not make but needs for the removal. Nothing was "
                               "removed."),
                  std::string::npos)
            << failure;
      } else {
        EXPECT_EQ(failure, "");
      }
      // What is the user's is there as it was; only the installation may have gone.
      for (const std::string& name : c.named) {
        const fs::path item = target / name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(item))) << name;
      }
      EXPECT_EQ(snapshot(precious), precious_before);
      // The installation survives only where uninstall refused. Beside an unrelated
      // .launch.sh.new, for example, it is removed and the result is "none", while with
      // .app_bundle.old present it is still "old".
      EXPECT_EQ(installed_version(target),
                with_installation && (blocks_removal || !failure.empty()) ? "old" : "none");
    }
  }
}

// Uninstall checks everything before it removes anything: each of these refuses and leaves every
// file as it was, and what a mount brought into app_bundle is never entered.
TEST_F(SetupInstallOver, UninstallRefusesBeforeRemovingAnything) {
  struct Case {
    std::string name;
    bool private_mounts;
    bool as_nobody;
    std::function<bool(const fs::path& target)> prepare;
    std::function<std::string(const fs::path& target)> message;
  };
  const fs::path others = root_ / "U";
  // Cases with mounts run in a namespace of their own. The expected text is a function because the
  // paths in it depend on the target and home of the fixture.
  const Case cases[] = {
      {"the menu icon's path is a folder with files", false, false,
       [this](const fs::path&) {
         fs::remove(menu_icon());
         write_text(menu_icon() / "x/f", "k");
         return true;
       },
       [this](const fs::path&) {
         return "The menu icon " + menu_icon().string() +
                " is a folder, not the icon that setup installed. Nothing was removed.";
       }},
      {"the menu entry's path is a folder", false, false,
       [this](const fs::path&) {
         fs::remove(desktop_entry());
         write_text(desktop_entry() / "x/f", "k");
         return true;
       },
       [this](const fs::path&) {
         return "The menu entry " + desktop_entry().string() +
                " is a folder, not a file that setup wrote. Nothing was removed.";
       }},
      {"a .app_bundle.old of the user's beside the installation", false, false,
       [](const fs::path& t) {
         write_text(t / ".app_bundle.old/photo.jpg", "the user's");
         return true;
       },
       [](const fs::path& t) {
         return "The target folder holds " + (t / ".app_bundle.old").string() +
                ", which setup did not make but needs for the removal. Nothing was removed. "
                "Please move it away and try again.";
       }},
      {"a file bound onto a file in app_bundle", true, false,
       [&](const fs::path& t) {
         write_text(others / "keep.txt", "precious");
         // Source and mount point lie on the same file system here, so both have the same device
         // number and a comparison of those numbers alone would not reveal the mount.
         return ::mount((others / "keep.txt").c_str(), (t / "app_bundle/lib/libextra.so").c_str(),
                        nullptr, MS_BIND, nullptr) == 0;
       },
       [](const fs::path& t) {
         return (t / "app_bundle/lib/libextra.so").string() +
                " is a file on which another file is mounted. Nothing was removed.";
       }},
      {"a file bound onto the launcher", true, false,
       [&](const fs::path& t) {
         // The launcher stays setup's: the file bound onto it is a copy of it.
         write_text(others / "launch.sh", read_text(t / "launch.sh"), 0755);
         // The text read through the mount is still a valid launcher, so recognition succeeds and
         // it has to be the separate check for mounts that stops the removal.
         return ::mount((others / "launch.sh").c_str(), (t / "launch.sh").c_str(), nullptr, MS_BIND,
                        nullptr) == 0;
       },
       [](const fs::path& t) {
         return (t / "launch.sh").string() +
                " is a file on which another file is mounted. Nothing was removed.";
       }},
      {"a file bound onto the menu icon", true, false,
       [&](const fs::path&) {
         write_text(others / "keep.png", "precious");
         return ::mount((others / "keep.png").c_str(), menu_icon().c_str(), nullptr, MS_BIND,
                        nullptr) == 0;
       },
       [this](const fs::path&) {
         return menu_icon().string() +
                " is a file on which another file is mounted. Nothing was removed.";
       }},
      {"a folder of the same file system bound into app_bundle", true, false,
       [&](const fs::path& t) {
         write_text(others / "keep.txt", "precious");
         fs::create_directories(t / "app_bundle/mnt");
         // A bind mount of a folder from the same file system again has an unchanged device
         // number. Entering it would delete the files of the folder that was bound.
         return ::mount(others.c_str(), (t / "app_bundle/mnt").c_str(), nullptr, MS_BIND,
                        nullptr) == 0;
       },
       [](const fs::path& t) {
         return (t / "app_bundle/mnt").string() +
                " is a folder on which another file system is mounted. Nothing was removed.";
       }},
      {"another file system mounted in app_bundle", true, false,
       [](const fs::path& t) {
         if (!mount_tmpfs(t / "app_bundle/lib/cache", "1m"))
           return false;
         write_text(t / "app_bundle/lib/cache/keep.txt", "on the tmpfs");
         return true;
       },
       [](const fs::path& t) {
         return (t / "app_bundle/lib/cache").string() +
                " is a folder on which another file system is mounted. Nothing was removed.";
       }},
      // In a mount namespace only so that a file system without the flag skips the case.
      {"an immutable file in app_bundle", true, false,
       [](const fs::path& t) { return set_immutable(t / "app_bundle/lib/libextra.so", true); },
       [](const fs::path& t) {
         return "Could not remove " + (t / "app_bundle/lib/libextra.so").string() +
                ": it is immutable or append-only. Nothing was removed.";
       }},
      {"a folder in app_bundle whose files may not be removed", false, true,
       [this](const fs::path& t) {
         for (const fs::path& p : {root_.path(), t, home_}) {
           if (::chown(p.c_str(), fixtures::NOBODY, fixtures::NOBODY) != 0)
             return false;
         }
         for (const fs::path& tree_root : {t, home_}) {
           for (const auto& item : fs::recursive_directory_iterator(tree_root)) {
             if (::lchown(item.path().c_str(), fixtures::NOBODY, fixtures::NOBODY) != 0)
               return false;
           }
         }
         // Everything else now belongs to nobody, but this folder is given back to root. Deleting
         // a file needs write access to the folder it is in, so the files inside cannot be removed
         // even though nobody owns them.
         return ::chown((t / "app_bundle/lib").c_str(), 0, 0) == 0;
       },
       [](const fs::path& t) {
         return "Could not remove the files in " + (t / "app_bundle/lib").string() +
                ": Permission denied. Nothing was removed.";
       }},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = root_ / "T";
    fs::remove_all(target);
    fs::remove_all(others);
    fs::remove_all(home_);
    install_version(target, "old");
    const fixtures::ChildResult child = in_child(c.private_mounts, [&]() -> std::string {
      if (!c.prepare(target))
        return std::string("cannot mount: ") + std::strerror(errno);
      // Taken once the obstacle is in place, so the obstacle itself is not counted as a change,
      // and before the change of user, while root can still read everything.
      const std::string before = snapshot(target) + snapshot(home_) + snapshot(others);
      if (c.as_nobody && !drop_to_nobody())
        return "cannot drop privileges";
      const std::string failure = uninstall_failure(target);
      const std::string after = snapshot(target) + snapshot(home_) + snapshot(others);
      return failure + "\n" +
             (after == before ? "unchanged" : "before:\n" + before + "after:\n" + after);
    });
    // The immutable flag is stored with the file and outlives the child and its namespace. It is
    // cleared for every case, or the next remove_all of the target would fail; where it was not
    // set this does no harm.
    set_immutable(target / "app_bundle/lib/libextra.so", false);
    if (c.private_mounts &&
        (child.exit_code == CANNOT_MOUNT || child.output.starts_with("cannot mount"))) {
      skipped += c.name + ": the tests may not mount here (" + child.output + "). ";
      continue;
    }
    ASSERT_EQ(child.exit_code, 0) << child.output;
    // The message must match completely, and the word after it says that target, home and the
    // outside folder were all left as they were.
    EXPECT_EQ(child.output, c.message(target) + "\nunchanged");
    // Read by the parent, where the child's mounts no longer exist, so this sees the
    // installation's own file.
    EXPECT_EQ(read_text(target / "app_bundle/version.txt"), "old");
  }
  if (!skipped.empty())
    GTEST_SKIP() << skipped;
}

// Uninstall removes a link inside app_bundle itself, never what it points to, and recognises the
// installation under every spelling of its folder.
TEST_F(SetupInstallOver, UninstallUnderEverySpellingRemovesLinksNotTheirTargets) {
  const std::function<std::string(const fs::path&)> spellings[] = {
      [](const fs::path& t) { return t.string(); },
      [](const fs::path& t) { return "./" + t.filename().string(); },
      [](const fs::path& t) { return (t / ".." / t.filename()).string(); },
      [this](const fs::path& t) {
        fs::remove(work_ / "link");
        fs::create_directory_symlink(t, work_ / "link");
        return (work_ / "link").string();
      },
      [](const fs::path& t) { return t.string() + "/"; },
  };
  const fs::path others = root_ / "U";
  for (const auto& spelling : spellings) {
    const fs::path target = work_ / "T";
    fs::remove_all(target);
    install_version(target, "old");
    write_text(others / "keep.txt", "precious");
    // Both kinds of link are put inside app_bundle, one to a folder and one to a file, because a
    // recursive removal could go wrong with either.
    fs::create_directory_symlink(others, target / "app_bundle/linked folder");
    fs::create_symlink(others / "keep.txt", target / "app_bundle/linked file");
    const std::string typed = spelling(target);
    SCOPED_TRACE(typed);

    UninstallRequest r = uninstall_request(target);
    // The request is built for the real target and only the typed text is exchanged, so home and
    // working folder stay the same for all spellings.
    r.target = typed;
    const UninstallResult result = uninstall(r);
    // Every spelling must be reduced to the same path. The trailing slash matters too, since a
    // path ending in one has an additional empty component and would not compare equal.
    EXPECT_EQ(result.target, target);
    EXPECT_EQ(result.menu_entry, MenuEntry::removed);
    EXPECT_EQ(snapshot(target), "notes.txt = mine\n");
    // The folder that both links led to still holds its file with the same text.
    EXPECT_EQ(snapshot(others), "keep.txt = precious\n");
    EXPECT_FALSE(fs::exists(desktop_entry()));
    EXPECT_FALSE(fs::exists(menu_icon()));
  }
}

}  // namespace
}  // namespace glimmora::setup
