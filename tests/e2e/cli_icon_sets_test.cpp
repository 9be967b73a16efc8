// glimmora-cli export --set: every set read back by independent readers (icotool, icns2png,
// ImageMagick's identify, jq), each entry compared with the processed picture (crop, removal,
// trim) fitted to that size.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/icon_set.h"
#include "glimmora/imaging/pipeline.h"
#include "tests/e2e/run_process.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/plain_icon_source.h"
#include "tests/support/temp_dir.h"

namespace glimmora {
namespace {

namespace fs = std::filesystem;
using fixtures::make_image;
using fixtures::read_bytes;
using fixtures::Rgba;
using imaging::Image;
using imaging::Size;
using test::run_process;

// A blue disc on white, wider than high: the icon is the disc, fitted and centred.
Image disc_on_white() {
  // The test dx * dx + dy * dy <= 80 * 80 includes both ends, so the disc covers x from 70 to 230,
  // which is 161 px, and y from 20 to 180. The "161 px" in the enlarging notices below rests on
  // this radius; changing it changes those texts.
  return make_image(300, 200, [](int x, int y) {
    const int dx = x - 150;
    const int dy = y - 100;
    return dx * dx + dy * dy <= 80 * 80 ? Rgba{40, 90, 200, 255} : Rgba{255, 255, 255, 255};
  });
}

// The pixels a reader gives back for a PNG or BMP entry: where alpha is 0 the colour carries no
// meaning (our BMP entries write it black), so it is compared as (0, 0, 0, 0).
std::vector<std::uint8_t> visible_pixels(const Image& img) {
  std::vector<std::uint8_t> v = img.to_vector();
  // Each step of four bytes is one RGBA pixel with alpha last. A pixel (10, 20, 30, 0) becomes (0,
  // 0, 0, 0), while (10, 20, 30, 1) is kept, so even the faintest visible colour is still
  // compared.
  for (std::size_t i = 0; i < v.size(); i += 4) {
    if (v[i + 3] == 0) {
      v[i] = v[i + 1] = v[i + 2] = 0;
    }
  }
  return v;
}

// Gives each test its own temporary folder holding logo.png. The command line program and
// expected() both start from that one file, so a difference between them comes from the processing
// and not from the input.
class CliIconSetTest : public testing::Test {
 protected:
  void SetUp() override {
    imaging::init_imaging("cli_icon_sets_test");
    source_ = (dir_ / "logo.png").string();
    // The picture goes through a file because glimmora-cli runs as a separate process, and
    // expected() decodes the same file again instead of using the picture in memory.
    write_file_atomically(source_, imaging::encode_png(disc_on_white()));
  }

  // The arguments are taken by value, so putting the program's path in front leaves the caller's
  // vector as it was. The phone set test relies on this when it changes args[3] between two calls.
  test::ProcessResult cli(std::vector<std::string> args) {
    args.insert(args.begin(), test::built_program("glimmora-cli"));
    return run_process(args, {}, 300);
  }

  // The source processed as glimmora-cli does by default (crop, removal, trim) and fitted to
  // `size` straight from that full-resolution picture.
  Image expected(int size) const {
    // The settings are fixed here, so this picture is a valid reference only for exports run
    // without framing or size mode options. The source is decoded afresh on each call.
    return fixtures::plain_icon_square(imaging::decode_file(source_),
                                       {0.0, imaging::SizeMode::desktop_icon, 42.0, {}}, size);
  }

  // Entries made from a larger fit of the picture stay within two levels of the straight fit
  // (the same bound the fast source is held to against the plain one).
  void expect_entry(const fs::path& extracted, int size) {
    // Tests call this helper in loops over sizes, so the trace adds the file to each failure
    // message. An ASSERT in here leaves only the helper: the calling test goes on with its next
    // size.
    SCOPED_TRACE(extracted.string());
    ASSERT_TRUE(fs::exists(extracted));
    const Image got = imaging::decode_file(extracted.string());
    // Both dimensions must match before the pixels are compared, because the loop below indexes b
    // by the length of a.
    ASSERT_EQ(got.width(), size);
    ASSERT_EQ(got.height(), size);
    const std::vector<std::uint8_t> a = visible_pixels(got);
    const std::vector<std::uint8_t> b = visible_pixels(expected(size));
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      sum += std::abs(int(a[i]) - int(b[i]));
    }
    // The mean is taken over bytes, alpha included, not over pixels. A 16 x 16 entry has 1024
    // bytes, so its differences may add up to 2048. A small area that is badly wrong can therefore
    // pass, while a shift of the whole picture does not.
    EXPECT_LE(sum / double(a.size()), 2.0);
  }

  // Tests that pass no --out-dir look for their output here, since the sets then land beside the
  // source.
  fixtures::TempDir dir_{"glimmora-sets"};
  std::string source_;
};

TEST_F(CliIconSetTest, AllSetsAreWrittenWithTheirPathsOnStandardOutput) {
  // The name "logo" passed to icon_set_paths below is the source's file name without its
  // extension, which names the files when --name is absent.
  const fs::path out = dir_ / "out";
  const auto r = cli({"export", source_, "--set", "all", "--out-dir", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string listed;
  for (const imaging::IconSet set : imaging::ALL_ICON_SETS) {
    for (const fs::path& relative : imaging::icon_set_paths(set, "logo")) {
      listed += (out / relative).string() + "\n";
      EXPECT_TRUE(fs::is_regular_file(out / relative)) << relative;
    }
  }
  // Comparing the whole text also checks the order, set by set and path by path, and fails on any
  // additional line on standard output.
  EXPECT_EQ(r.out, listed);
}

TEST_F(CliIconSetTest, WindowsIcoHoldsTenEntriesEachFittedFromTheIcon) {
  ASSERT_EQ(cli({"export", source_, "--set", "windows"}).exit_code, 0);
  const fs::path ico = dir_ / "logo.ico";
  const auto listing = run_process({"icotool", "-l", ico.string()});
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  std::string expected_listing;
  // icotool counts entries from 1, and the sizes are listed in the order in which the file stores
  // them, so the index ties each size to its place.
  int index = 1;
  for (const int size : imaging::WINDOWS_ICO_SIZES) {
    expected_listing += "--icon --index=" + std::to_string(index++) +
                        " --width=" + std::to_string(size) + " --height=" + std::to_string(size) +
                        " --bit-depth=32 --palette-size=0\n";
  }
  EXPECT_EQ(listing.out, expected_listing);

  const fs::path extracted = dir_ / "ico";
  // The folder has to exist before the call so that icotool takes the -o argument as a folder to
  // extract into.
  fs::create_directory(extracted);
  ASSERT_EQ(run_process({"icotool", "-x", "-o", extracted.string(), ico.string()}).exit_code, 0);
  index = 1;
  for (const int size : imaging::WINDOWS_ICO_SIZES) {
    const std::string n = std::to_string(size);
    // icotool builds the name from the input's stem, the index, the size and the bit depth: the
    // first entry comes out as logo_1_256x256x32.png.
    expect_entry(extracted / ("logo_" + std::to_string(index++) + "_" + n + "x" + n + "x32.png"),
                 size);
  }
  // The first entry, 256 px, is stored as PNG; the rest as BMP (a header of 40 bytes).
  const std::vector<std::uint8_t> bytes = read_bytes(ico);
  // An ICO file starts with a 6-byte header followed by one 16-byte record per entry, whose last
  // four bytes hold the image's offset, low byte first. For entry 1 the offset is read at 6 + 16 +
  // 12 = 34. Here entries count from 0, unlike icotool's.
  auto entry_start = [&](int i) {
    const std::uint8_t* e = bytes.data() + 6 + 16 * i + 12;
    return static_cast<std::size_t>(e[0] | e[1] << 8 | e[2] << 16 | e[3] << 24);
  };
  // A PNG signature starts with the byte 0x89 and then the letters PNG, hence the 1 added to the
  // offset.
  EXPECT_EQ(bytes[entry_start(0) + 1], 'P');
  // The bound is written out, so a change in the number of WINDOWS_ICO_SIZES has to be carried
  // over here by hand.
  for (int i = 1; i < 10; ++i) {
    EXPECT_EQ(bytes[entry_start(i)], 40) << i;
  }
}

TEST_F(CliIconSetTest, MacosIcnsIsListedAndExtractedByIcns2png) {
  ASSERT_EQ(cli({"export", source_, "--set", "macos"}).exit_code, 0);
  const fs::path icns = dir_ / "logo.icns";
  const auto listing = run_process({"icns2png", "-l", icns.string()});
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  // The first five lines are matched with their dimensions and depth, the others by type code
  // alone. Each is searched for anywhere in the listing, so order and additional entries do not
  // matter.
  for (const char* line :
       {"'it32' 128x128 32-bit icon", "'t8mk' 128x128 8-bit mask", "'ic08' 256x256 32-bit icon",
        "'ic09' 512x512 32-bit icon", "'ic10' 1024x1024 32-bit icon", "'ic07'", "'icp4'", "'icp5'",
        "'icp6'", "'ic11'", "'ic12'", "'ic13'", "'ic14'"}) {
    EXPECT_NE(listing.out.find(line), std::string::npos) << line << "\n" << listing.out;
  }

  const fs::path extracted = dir_ / "icns";
  fs::create_directory(extracted);
  const auto x = run_process({"icns2png", "-x", "-o", extracted.string(), icns.string()});
  ASSERT_EQ(x.exit_code, 0) << x.err;
  // Pixels are compared at these four sizes; smaller entries are checked only for being listed
  // above.
  for (const int size : {128, 256, 512, 1024}) {
    const std::string n = std::to_string(size);
    expect_entry(extracted / ("logo_" + n + "x" + n + "x32.png"), size);
  }
}

TEST_F(CliIconSetTest, LinuxHicolorTreeHasEverySize) {
  ASSERT_EQ(cli({"export", source_, "--set", "linux"}).exit_code, 0);
  for (const int size : imaging::HICOLOR_SIZES) {
    const std::string n = std::to_string(size);
    const fs::path png = dir_ / "hicolor" / (n + "x" + n) / "apps" / "logo.png";
    // The exit code is not asserted: if identify fails, its output does not match and its error
    // text is shown.
    const auto id = run_process({"identify", "-format", "%m %wx%h", png.string()});
    EXPECT_EQ(id.out, "PNG " + n + "x" + n) << id.err;
    expect_entry(png, size);
  }
}

TEST_F(CliIconSetTest, WebSetIsOpaqueWhereItMustBeAndItsManifestParses) {
  ASSERT_EQ(cli({"export", source_, "--set", "web"}).exit_code, 0);
  const fs::path web = dir_ / "web";

  // identify prints one line for each image in the file, so this checks the number of favicon
  // entries and their order as well as their sizes.
  const auto favicon =
      run_process({"identify", "-format", "%m %wx%h\n", (web / "favicon.ico").string()});
  EXPECT_EQ(favicon.out, "ICO 48x48\nICO 32x32\nICO 16x16\n") << favicon.err;
  expect_entry(web / "icon-192.png", 192);
  expect_entry(web / "icon-512.png", 512);

  struct Opaque {
    const char* name;
    int size;
    int safe;  // the square the icon is fitted into, centred
  } opaque[] = {{"apple-touch-icon.png", 180, 180},
                {"icon-maskable-512.png", 512, imaging::maskable_safe_side(512)}};
  for (const Opaque& o : opaque) {
    SCOPED_TRACE(o.name);
    const Image img = imaging::decode_file((web / o.name).string());
    ASSERT_EQ(img.width(), o.size);
    ASSERT_EQ(img.height(), o.size);
    // The circle's diameter is 409.6 px, and 409.6 divided by the square root of 2 is 289.6, cut
    // to 289. The inset is then (512 - 289) / 2 = 111, so the safe square spans 111 to 399 and
    // leaves 111 px on the left and 112 px on the right. For the 180 px icon the inset is 0 and no
    // pixel counts as outside.
    const int inset = (o.size - o.safe) / 2;
    bool blue_inside = false;
    for (int y = 0; y < o.size; ++y) {
      for (int x = 0; x < o.size; ++x) {
        const std::uint8_t* p = img.pixel(x, y);
        // ASSERT stops at the first wrong pixel; EXPECT could report up to 262144 failures for one
        // picture.
        ASSERT_EQ(p[3], 255) << x << "," << y;
        const bool inside = x >= inset && x < inset + o.safe && y >= inset && y < inset + o.safe;
        if (!inside) {
          ASSERT_EQ((Rgba{p[0], p[1], p[2], p[3]}), (Rgba{255, 255, 255, 255})) << x << "," << y;
        }
        // The disc's colour (40, 90, 200) meets both limits and white fails the one on red.
        // Without this check an entirely white picture would pass.
        blue_inside |= inside && p[2] > 150 && p[0] < 80;
      }
    }
    EXPECT_TRUE(blue_inside);
  }
  // 80 % of 512 is the circle's diameter; the square inside it is 289 px.
  EXPECT_EQ(imaging::maskable_safe_side(512), 289);

  // jq prints null for a missing key, so the expected text also demands that the two plain icons
  // carry no purpose.
  const auto manifest =
      run_process({"jq", "-c",
                   "[.name, .short_name, .start_url, .display, (.icons[] | [.src, .sizes, "
                   ".type, .purpose])]",
                   (web / "site.webmanifest").string()});
  ASSERT_EQ(manifest.exit_code, 0) << manifest.err;
  EXPECT_EQ(manifest.out,
            "[\"logo\",\"logo\",\".\",\"standalone\","
            "[\"icon-192.png\",\"192x192\",\"image/png\",null],"
            "[\"icon-512.png\",\"512x512\",\"image/png\",null],"
            "[\"icon-maskable-512.png\",\"512x512\",\"image/png\",\"maskable\"]]\n");
}

TEST_F(CliIconSetTest, ManifestNameIsAJsonStringWhateverTheFileIsCalled) {
  // The quotation marks and the backslash need escaping in JSON, and so does the tab, as a control
  // character.
  const std::string name = "a \"quoted\" \\ name\ttab";
  const fs::path source = dir_ / (name + ".png");
  fs::copy_file(source_, source);
  ASSERT_EQ(cli({"export", source.string(), "--set", "web"}).exit_code, 0);
  // With -j jq prints the decoded string without quotes or a final line break, so the output can
  // be compared with the name byte for byte.
  const auto r = run_process({"jq", "-j", ".name", (dir_ / "web" / "site.webmanifest").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, name);
}

TEST_F(CliIconSetTest, EnlargingIsReportedOncePerSet) {
  struct Case {
    const char* size_mode;
    const char* set;
    std::string notice;  // empty: none
  } cases[] = {
      // The source's disc is 161 px across: every size mode makes its sets from that picture.
      {"desktop", "windows", "windows: enlarged from 161 px for the 256 px entry"},
      {"desktop", "macos", "macos: enlarged from 161 px for the 256, 512 and 1024 px entries"},
      {"desktop", "linux", "linux: enlarged from 161 px for the 256 and 512 px entries"},
      {"ui", "web", "web: enlarged from 161 px for the 180, 192 and 512 px entries"},
      {"tooltip", "windows", "windows: enlarged from 161 px for the 256 px entry"},
  };
  // The cases share one output folder, and the last writes the windows set a second time, so the
  // export must also succeed over files that are already there.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.size_mode) + " " + c.set);
    const auto r = cli({"export", source_, "--set", c.set, "--size-mode", c.size_mode, "--out-dir",
                        (dir_ / "out").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The whole of standard error is compared, so a repeated notice or any other message fails.
    // Only entries above 161 px are named: the macos notice leaves out 128.
    EXPECT_EQ(r.err, c.notice.empty() ? "" : "glimmora-cli: " + source_ + ": " + c.notice + "\n");
  }
}

// The phone sets as their own tools read them: Android's XML is well-formed resource XML that
// names files and colours the set holds, iOS's Contents.json names files that are there, and the
// set says when it put opaque icons on white because no plate was chosen.
TEST_F(CliIconSetTest, PhoneSetsReadBackAndSayWhereTheyPutOpaqueIcons) {
  struct Case {
    std::vector<std::string> framing;
    const char* colour;  // the adaptive icon's background
    bool notes;          // whether the opaque sets say they are on white
  } cases[] = {
      {{}, "#ffffff", true},
      {{"--plate", "rounded", "--plate-colour", "#1E90FF", "--margin", "12"}, "#1e90ff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    // Each case gets a folder of its own, so files from the white run cannot satisfy the checks of
    // the plate run.
    const fs::path out = dir_ / (std::string("phone") + (c.notes ? "-white" : "-plate"));
    std::vector<std::string> args = {"export",  source_,     "--set",
                                     "android", "--out-dir", out.string()};
    args.insert(args.end(), c.framing.begin(), c.framing.end());
    const auto android = cli(args);
    ASSERT_EQ(android.exit_code, 0) << android.err;
    // Index 3 is the value after --set. The framing options were appended behind it, so both
    // exports run with the same ones.
    args[3] = "ios";
    const auto ios = cli(args);
    ASSERT_EQ(ios.exit_code, 0) << ios.err;
    // The comparison works in both directions: the note must appear without a plate and must be
    // absent with one.
    EXPECT_EQ(android.err.find("opaque") != std::string::npos, c.notes) << android.err;
    EXPECT_EQ(ios.err.find("iOS icons are opaque") != std::string::npos, c.notes) << ios.err;

    const fs::path res = out / "android" / "res";
    for (const fs::path& xml : {res / "mipmap-anydpi-v26" / "ic_launcher.xml",
                                res / "mipmap-anydpi-v26" / "ic_launcher_round.xml",
                                res / "values" / "ic_launcher_background.xml"}) {
      const auto lint = run_process({"xmllint", "--noout", xml.string()});
      EXPECT_EQ(lint.exit_code, 0) << xml << lint.err;
    }
    const auto colour = run_process({"xmllint", "--xpath",
                                     "string(/resources/color[@name='ic_launcher_background'])",
                                     (res / "values" / "ic_launcher_background.xml").string()});
    // The plate colour is given as #1E90FF and expected in lower case. xmllint ends the string
    // with a line break.
    EXPECT_EQ(colour.out, std::string(c.colour) + "\n");
    // The drawable attribute carries a namespace prefix, which a plain XPath name would not match
    // without registering the namespace; local-name() compares the part after the prefix.
    const auto foreground = run_process(
        {"xmllint", "--xpath", "string(/adaptive-icon/foreground/@*[local-name()='drawable'])",
         (res / "mipmap-anydpi-v26" / "ic_launcher.xml").string()});
    EXPECT_EQ(foreground.out, "@mipmap/ic_launcher_foreground\n");
    for (const char* density : {"mdpi", "hdpi", "xhdpi", "xxhdpi", "xxxhdpi"}) {
      EXPECT_TRUE(fs::is_regular_file(res / (std::string("mipmap-") + density) /
                                      "ic_launcher_foreground.png"))
          << density;
    }

    const fs::path catalogue = out / "ios" / "AppIcon.appiconset";
    const auto names =
        run_process({"jq", "-r", ".images[].filename", (catalogue / "Contents.json").string()});
    ASSERT_EQ(names.exit_code, 0) << names.err;
    std::istringstream lines(names.out);
    int count = 0;
    for (std::string name; std::getline(lines, name); ++count) {
      EXPECT_TRUE(fs::is_regular_file(catalogue / name)) << name;
    }
    // The lower bound keeps an empty list from passing, as the loop would then check nothing. It
    // counts entries, so a file named by two entries counts twice.
    EXPECT_GE(count, 18);
    // ImageMagick's reader: the 1024 px file is opaque.
    const auto opaque = run_process(
        {"convert", (catalogue / "Icon-1024.png").string(), "-format", "%w %[opaque]", "info:"});
    EXPECT_EQ(opaque.out, "1024 true");
  }
}

TEST_F(CliIconSetTest, FramingOptionsRefuseWhatTheyCannotDraw) {
  // The first element spells out its type because the list's element type is deduced from it; the
  // braced pairs after it could not supply one. Each pair is an option and its value, and the
  // message must name the option, bad[0].
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--margin", "41"},
                                              {"--margin", "-1"},
                                              {"--plate", "oval"},
                                              {"--plate-colour", "blue"},
                                              {"--plate-colour", "#12345"}}) {
    std::vector<std::string> args = {"make", source_, "-o", (dir_ / "x.png").string()};
    args.insert(args.end(), bad.begin(), bad.end());
    const auto refused = cli(args);
    EXPECT_EQ(refused.exit_code, 2) << bad[0] << " " << bad[1];
    EXPECT_NE(refused.err.find(bad[0]), std::string::npos) << refused.err;
    // The refusal has to come before any output is written. All cases use the same path, so a file
    // left by one would fail the later ones too.
    EXPECT_FALSE(fs::exists(dir_ / "x.png"));
  }
}

// --name names every file of every set and the manifest, whatever the input is called.
TEST_F(CliIconSetTest, NameLandsInEveryFile) {
  const fs::path out = dir_ / "named";
  const auto r =
      cli({"export", source_, "--set", "all", "--name", "Star Map", "--out-dir", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string listed;
  for (const imaging::IconSet set : imaging::ALL_ICON_SETS) {
    for (const fs::path& relative : imaging::icon_set_paths(set, "Star Map")) {
      listed += (out / relative).string() + "\n";
      EXPECT_TRUE(fs::is_regular_file(out / relative)) << relative;
    }
  }
  EXPECT_EQ(r.out, listed);
  // These paths are written out so that the layout is checked without relying on icon_set_paths,
  // which supplies the expected names above.
  for (const char* file : {"Star Map.ico", "Star Map.icns", "hicolor/48x48/apps/Star Map.png"}) {
    EXPECT_TRUE(fs::is_regular_file(out / file)) << file;
  }
  // The source is still called logo.png, so a file or folder that took its name from the input
  // instead of --name shows up here.
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    EXPECT_EQ(entry.path().filename().string().find("logo"), std::string::npos) << entry.path();
  }
  const auto name = run_process({"jq", "-j", ".name", (out / "web" / "site.webmanifest").string()});
  EXPECT_EQ(name.out, "Star Map");

  // A name is one file name: no folder, and not without a set.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--set", "linux", "--name", "../x"},
        {"--set", "linux", "--name", ""},
        {"--name", "x"}}) {
    std::vector<std::string> args = {"export", source_, "--out-dir", (dir_ / "bad").string()};
    args.insert(args.end(), bad.begin(), bad.end());
    const auto refused = cli(args);
    EXPECT_EQ(refused.exit_code, 2) << refused.err;
    // Not even the output folder may have been created, which shows that the arguments are refused
    // before the export touches the disk.
    EXPECT_FALSE(fs::exists(dir_ / "bad"));
  }
}

}  // namespace
}  // namespace glimmora
