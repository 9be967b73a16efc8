// `cmake --install` as a distribution packager runs it: into a temporary prefix, then the tree it
// lays out, the checks the desktop runs on its files, and the installed window program finding
// its icon under the prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "glimmora/imaging/decode.h"
#include "glimmora/version.h"
#include "tests/e2e/run_process.h"
#include "tests/e2e/x_session.h"
#include "tests/support/fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"

namespace glimmora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PackageInstall : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_dir_ = new fixtures::TempDir("glimmora-install");
    install_result_ = new ProcessResult(run_process(
        {"cmake", "--install", GLIMMORA_BINARY_DIR, "--prefix", prefix_dir_->path().string()}, {},
        300));
  }
  static void TearDownTestSuite() {
    delete install_result_;
    delete prefix_dir_;
  }
  void SetUp() override {
    ASSERT_EQ(install_result_->exit_code, 0) << install_result_->out << install_result_->err;
  }

  static fs::path prefix() { return prefix_dir_->path(); }
  static fs::path share() { return prefix() / "share"; }
  static std::string id() { return APP_ID; }

  static fixtures::TempDir* prefix_dir_;
  static ProcessResult* install_result_;
};

fixtures::TempDir* PackageInstall::prefix_dir_ = nullptr;
ProcessResult* PackageInstall::install_result_ = nullptr;

TEST_F(PackageInstall, LaysOutProgramsEntryMetainfoManPagesAndLicence) {
  for (const char* program : {"bin/glimmora", "bin/glimmora-cli"}) {
    SCOPED_TRACE(program);
    ASSERT_TRUE(fs::is_regular_file(prefix() / program));
    EXPECT_NE(fs::status(prefix() / program).permissions() & fs::perms::owner_exec,
              fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(prefix() / "bin/Glimmora")) << "the window program is bin/glimmora";
  EXPECT_FALSE(fs::exists(prefix() / "bin/setup")) << "setup is the dist/ folder's installer";
  for (const fs::path& file :
       {share() / "applications" / (id() + ".desktop"),
        share() / "metainfo" / (id() + ".metainfo.xml"), share() / "man/man1/glimmora.1.gz",
        share() / "man/man1/glimmora-cli.1.gz", share() / "doc/glimmora/COPYING",
        share() / "doc/glimmora/copyright", share() / "doc/glimmora/changelog.gz",
        share() / "bash-completion/completions/glimmora-cli"}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  // The documentation folder is named after the package, in lower case.
  EXPECT_FALSE(fs::exists(share() / "doc/Glimmora"));

  const std::string entry = read_text(share() / "applications" / (id() + ".desktop"));
  EXPECT_NE(entry.find("\nExec=glimmora %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=" + id() + "\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nStartupWMClass=glimmora\n"), std::string::npos) << entry;
  for (const char* type : {"image/png;", "image/jpeg;", "image/webp;", "image/gif;", "image/bmp;",
                           "image/tiff;", "image/svg+xml;"}) {
    EXPECT_NE(entry.find(type), std::string::npos) << type;
  }
}

// The installed bash completion, sourced in bash and asked as bash asks it (COMP_WORDS and
// COMP_CWORD), in a folder with a picture, a text file and a subfolder.
TEST_F(PackageInstall, BashCompletionOffersCommandsOptionsAndValues) {
  const fs::path script = share() / "bash-completion/completions/glimmora-cli";
  ASSERT_TRUE(fs::is_regular_file(script));
  const fixtures::TempDir dir("glimmora-completion");
  fs::create_directory(dir / "pictures");
  for (const char* file : {"logo.png", "my photo.JPG", "notes.txt"}) {
    std::ofstream(dir / file) << "x";
  }
  const struct Case {
    std::vector<std::string> words;  // the cursor is in the last one
    std::string offered;             // COMPREPLY, one a line
  } cases[] = {
      {{"glimmora-cli", ""}, "make\nexport\n--help\n--version\n"},
      {{"glimmora-cli", "ex"}, "export\n"},
      {{"glimmora-cli", "export", "logo.png", "--se"}, "--set\n"},
      {{"glimmora-cli", "export", "logo.png", "--set", ""},
       "windows\nmacos\nlinux\nweb\nandroid\nios\nall\n"},
      {{"glimmora-cli", "make", "logo.png", "--plate", "r"}, "rounded\n"},
      {{"glimmora-cli", "export", "logo.png", "--set", "m"}, "macos\n"},
      {{"glimmora-cli", "make", "logo.png", "--se"}, ""},  // make writes no sets
      {{"glimmora-cli", "make", "logo.png", "--size-mode", "t"}, "tooltip\n"},
      {{"glimmora-cli", "make", "logo.png", "--edges", ""}, "hard\nsmooth\n"},
      {{"glimmora-cli", "make", "logo.png", "--crop", ""}, ""},
      {{"glimmora-cli", "make", "logo.png", "--ou"}, "--out-dir\n--output\n"},
      {{"glimmora-cli", "export", "logo.png", "--out-dir", ""}, "pictures\n"},
      {{"glimmora-cli", "make", ""}, "logo.png\nmy photo.JPG\npictures\n"},
  };
  const std::string bash =
      "source \"$1\"; cd \"$2\"; shift 2; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
      "_glimmora_cli; printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort; "
      "complete -p glimmora-cli >&2";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    std::vector<std::string> argv = {
        "bash", "-c", bash, "bash", script.string(), dir.path().string()};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const ProcessResult r = run_process(argv);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(c.offered);
    std::vector<std::string> expected;
    for (std::string line; std::getline(lines, line);) {
      expected.push_back(line);
    }
    std::sort(expected.begin(), expected.end());
    std::string sorted;
    for (const std::string& line : expected) {
      sorted += line + "\n";
    }
    EXPECT_EQ(r.out, c.offered.empty() ? "\n" : sorted);
    EXPECT_EQ(r.err, "complete -F _glimmora_cli glimmora-cli\n");
  }
}

// A packager stages the installation with DESTDIR and strips the programs, the renamed window
// program included.
TEST_F(PackageInstall, StagedStrippedInstallationAsAPackagerMakesIt) {
  const fixtures::TempDir stage("glimmora-stage");
  const ProcessResult staged =
      run_process({"cmake", "--install", GLIMMORA_BINARY_DIR, "--prefix", "/usr", "--strip"},
                  {{"DESTDIR", stage.path().string()}}, 300);
  ASSERT_EQ(staged.exit_code, 0) << staged.out << staged.err;
  for (const char* program : {"usr/bin/glimmora", "usr/bin/glimmora-cli"}) {
    SCOPED_TRACE(program);
    ASSERT_TRUE(fs::is_regular_file(stage.path() / program));
    const ProcessResult sections = run_process({"readelf", "-S", "-W", (stage / program).string()});
    ASSERT_EQ(sections.exit_code, 0) << sections.err;
    EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << "not stripped";
  }
  EXPECT_TRUE(fs::is_regular_file(stage / "usr/share/applications" / (id() + ".desktop")));
}

TEST_F(PackageInstall, HicolorIconsHaveTheirSizesAndComeFromTheLargeIcon) {
  imaging::init_imaging("e2e_tests");
  const imaging::Image large =
      imaging::decode_file(std::string(GLIMMORA_SOURCE_DIR) + "/assets/Glimmora_Icon.png");
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string square = std::to_string(size) + "x" + std::to_string(size);
    SCOPED_TRACE(square);
    const fs::path file = share() / "icons/hicolor" / square / "apps" / (id() + ".png");
    ASSERT_TRUE(fs::is_regular_file(file));
    const imaging::Image icon = imaging::decode_file(file.string());
    EXPECT_EQ(icon.width(), size);
    EXPECT_EQ(icon.height(), size);
    if (size == large.width()) {
      // The large icon is already square and full size: the fit keeps every pixel.
      EXPECT_TRUE(icon.to_vector() == large.to_vector());
    }
  }
}

TEST_F(PackageInstall, DesktopCheckersAcceptTheEntryAndTheMetainfo) {
  const ProcessResult desktop = run_process(
      {"desktop-file-validate", (share() / "applications" / (id() + ".desktop")).string()});
  EXPECT_EQ(desktop.exit_code, 0) << desktop.out << desktop.err;
  // Its one hint is about the two main categories that setup's entry names too
  // (Development;Graphics;); anything else it says is a finding.
  std::istringstream said(desktop.out + desktop.err);
  for (std::string line; std::getline(said, line);) {
    EXPECT_NE(line.find(": hint: "), std::string::npos) << line;
  }

  const ProcessResult metainfo =
      run_process({"appstreamcli", "validate", "--pedantic", "--no-net", "--explain",
                   (share() / "metainfo" / (id() + ".metainfo.xml")).string()});
  EXPECT_EQ(metainfo.exit_code, 0) << metainfo.out << metainfo.err;
  EXPECT_EQ(metainfo.out.find("W:"), std::string::npos) << metainfo.out;
  EXPECT_EQ(metainfo.out.find("E:"), std::string::npos) << metainfo.out;
  EXPECT_EQ(metainfo.out.find("I:"), std::string::npos) << metainfo.out;
  // The one pedantic note: the id keeps the capital of the desktop entry's and icons' names.
  std::istringstream notes(metainfo.out);
  for (std::string line; std::getline(notes, line);) {
    if (line.starts_with("P:")) {
      EXPECT_NE(line.find("cid-contains-uppercase-letter"), std::string::npos) << line;
    }
  }
  const std::string xml = read_text(share() / "metainfo" / (id() + ".metainfo.xml"));
  EXPECT_NE(xml.find("<release version=\"" + std::string(GLIMMORA_VERSION) + "\""),
            std::string::npos);
  EXPECT_NE(xml.find("<project_license>GPL-3.0-or-later</project_license>"), std::string::npos);
  EXPECT_NE(xml.find("<screenshot type=\"default\">\n      <caption>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("/docs/screenshot.png</image>"), std::string::npos) << xml;
}

TEST_F(PackageInstall, ManPagesRenderWithoutWarningsAndCarryTheVersion) {
  for (const char* page : {"glimmora", "glimmora-cli"}) {
    SCOPED_TRACE(page);
    const ProcessResult man =
        run_process({"man", "--warnings", "-E", "UTF-8", "-l",
                     (share() / "man/man1" / (std::string(page) + ".1.gz")).string()},
                    {{"MANPAGER", "cat"}, {"MANWIDTH", "100"}, {"MAN_KEEP_FORMATTING", ""}});
    EXPECT_EQ(man.exit_code, 0) << man.err;
    EXPECT_EQ(man.err, "");
    EXPECT_NE(man.out.find(std::string(page) + " - "), std::string::npos) << man.out;
    EXPECT_NE(man.out.find("Glimmora " + std::string(GLIMMORA_VERSION)), std::string::npos)
        << man.out;
  }
}

TEST_F(PackageInstall, InstalledCliPrintsTheProjectVersion) {
  const ProcessResult version =
      run_process({(prefix() / "bin/glimmora-cli").string(), "--version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
  // The first line; the licence follows.
  EXPECT_TRUE(version.out.starts_with("glimmora-cli " + std::string(GLIMMORA_VERSION) + "\n"))
      << version.out;
}

// The installed glimmora-cli finds the SVG renderer where the installation puts it (libexec),
// not beside itself, and draws with it.
TEST_F(PackageInstall, InstalledCliDrawsSvgWithTheInstalledRenderer) {
  ASSERT_TRUE(fs::is_regular_file(prefix() / "libexec/glimmora/glimmora-svg-render"));
  EXPECT_FALSE(fs::exists(prefix() / "bin/glimmora-svg-render"));
  const fixtures::TempDir dir("glimmora-installed-svg");
  const fs::path svg = dir.path() / "logo.svg";
  std::ofstream(svg) << fixtures::svg_doc(
      64, 64, "<circle cx=\"32\" cy=\"32\" r=\"20\" fill=\"#c01020\"/>");
  const fs::path out = dir.path() / "logo.png";
  const ProcessResult made = run_process(
      {(prefix() / "bin/glimmora-cli").string(), "make", svg.string(), "-o", out.string()});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.err, "");
  EXPECT_TRUE(fs::is_regular_file(out));
}

// The installed entry started as the desktop starts it, with a file whose name holds blanks, a
// dollar, quotes and a percent sign: Glimmora shows that picture, with its icon from the prefix.
TEST_F(PackageInstall, InstalledEntryOpensAFileAndTheWindowTakesItsIconFromThePrefix) {
  GLIMMORA_NEEDS_X_TOOLS();
  ASSERT_FALSE(fs::exists(prefix() / "bin/Glimmora_Icon.png"));
  const fs::path picture = prefix() / "my pics" / "logo $1 'q' \"dq\" 100%.png";
  fs::create_directories(picture.parent_path());
  constexpr Rgb kColour{200, 40, 120};
  write_solid_png(picture, 120, 60, kColour);

  XSession x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start: " << x.error();
  const std::string path = (prefix() / "bin").string() + ":" + std::getenv("PATH");
  Child& gio = x.start({"gio", "launch", (share() / "applications" / (id() + ".desktop")).string(),
                        picture.string()},
                       "gio.log", {{"PATH", path}, {"DISPLAY", x.display()}});
  ASSERT_TRUE(gio.started());
  EXPECT_EQ(gio.wait_exit(60s), 0) << gio.output();
  const std::optional<unsigned long> window = x.wait_for_window("--class", "^glimmora$", 60s);
  ASSERT_TRUE(window.has_value()) << gio.output();
  const Screenshot shot =
      x.wait_screen([&](const Screenshot& s) { return s.find(kColour).count >= 120 * 60; }, 60s);
  EXPECT_GE(shot.find(kColour).count, 120 * 60) << "the picture is not on the canvas";

  // The icon's width and height, the first two numbers of the property; polled, since Tk may set
  // the icon after mapping the window. Without an icon the property is "not found".
  std::string icon;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < deadline; XSession::sleep(200ms)) {
    icon = x.run({"xprop", "-id", std::to_string(*window), "-notype", "-f", "_NET_WM_ICON", "32c",
                  "=$0,$1\n", "_NET_WM_ICON"})
               .out;
    if (icon == "_NET_WM_ICON=256,256\n") {
      break;
    }
  }
  EXPECT_EQ(icon, "_NET_WM_ICON=256,256\n");
}

}  // namespace
}  // namespace glimmora::test
