/*
 * Checks the finished icon sets and the text helpers that go with them. The ICNS test walks the
 * container entry by entry, using each stated length to reach the next, and compares what it finds
 * with ICNS_TYPES. The set test builds every platform's files from a plain square and compares
 * their paths with icon_set_paths, along with the sizes reported as enlarged. The remaining tests
 * are tables of input and expected text for short names and JSON strings.
 */
#include "glimmora/imaging/icon_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glimmora/imaging/icns.h"
#include "imaging_support.h"

namespace glimmora::imaging {
namespace {

using testing::Rgba;
using testing::solid;

// Reads b[at] to b[at + 3] without a bounds check, so callers must know that four bytes are there.
// Bytes 0, 0, 1, 0 give 256.
std::uint32_t big_endian(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(ImagingIcns, ContainerHeaderTypesAndLengths) {
  const std::vector<std::uint8_t> icns = encode_icns(solid(40, 30, Rgba{200, 30, 30, 255}));
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  EXPECT_EQ(big_endian(icns, 4), icns.size());

  std::vector<std::string> types;
  std::size_t at = 8;
  // Needs a whole entry header in range, since both the type and the length are read before
  // anything else is checked.
  while (at + 8 <= icns.size()) {
    const std::string type(icns.begin() + at, icns.begin() + at + 4);
    const std::uint32_t length = big_endian(icns, at + 4);
    // A length counts its own eight-byte header. Anything smaller is rejected here because a
    // length of 0 would keep the walk on the same entry forever.
    ASSERT_GE(length, 8u) << type;
    ASSERT_LE(at + length, icns.size()) << type;
    types.push_back(type);
    if (type != "it32" && type != "t8mk") {
      // A PNG whose header states the type's size.
      const std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
      EXPECT_TRUE(
          std::equal(std::begin(png_signature), std::end(png_signature), icns.begin() + at + 8))
          << type;
      // In a PNG the width follows the 8-byte signature and the 8-byte start of the IHDR chunk, so
      // it is at offset 16 and the height at 20, both big-endian. The source is 40x30, yet both
      // must equal the type's side.
      const int side = static_cast<int>(big_endian(icns, at + 8 + 16));
      const auto expected = std::find_if(std::begin(ICNS_TYPES), std::end(ICNS_TYPES),
                                         [&](const IcnsType& t) { return t.code == type; });
      ASSERT_NE(expected, std::end(ICNS_TYPES)) << type;
      EXPECT_EQ(side, expected->pixels) << type;
      EXPECT_EQ(static_cast<int>(big_endian(icns, at + 8 + 20)), expected->pixels) << type;
    }
    at += length;
  }
  // The last entry must end exactly at the end of the file, with no stray bytes left over.
  EXPECT_EQ(at, icns.size());
  std::vector<std::string> expected_types;
  for (const IcnsType& t : ICNS_TYPES) {
    expected_types.emplace_back(t.code);
  }
  expected_types.insert(expected_types.end(), {"it32", "t8mk"});
  EXPECT_EQ(types, expected_types);
  // The mask is one byte per pixel of the 128 px picture, after the 8-byte entry header.
  EXPECT_EQ(big_endian(icns, icns.size() - 128 * 128 - 4), 8u + 128 * 128);
}

TEST(ImagingIconSet, FilesAreTheListedPathsAndEnlargedSizesAreNoted) {
  // A size is noted only when it is larger than the icon: a 100 px icon gives 128 and 256 for
  // Windows, while a 256 px icon gives none, as an equal size is not enlarged.
  struct Case {
    IconSet set;
    int side;  // of the square icon
    std::vector<int> enlarged;
  } cases[] = {
      {IconSet::windows, 256, {}},
      {IconSet::windows, 100, {128, 256}},
      {IconSet::macos, 300, {512, 1024}},
      {IconSet::hicolor, 23, {24, 32, 48, 64, 128, 256, 512}},
      // The maskable picture is fitted into 289 px: a 300 px icon is not enlarged for it.
      {IconSet::web, 300, {512}},
      {IconSet::web, 600, {}},
      {IconSet::android, 600, {}},
      {IconSet::android, 100, {144, 192, 512}},
      {IconSet::ios, 1024, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(icon_set_name(c.set)) + " " + std::to_string(c.side));
    const IconSetFiles files = make_icon_set(solid(c.side, c.side, Rgba{9, 9, 9, 255}), c.set, "x");
    std::vector<std::filesystem::path> paths;
    for (const IconSetFile& f : files.files) {
      paths.push_back(f.relative_path);
      EXPECT_FALSE(f.bytes.empty());
    }
    // Compares order as well as content, so the listing and the generated files must stay in step.
    EXPECT_EQ(paths, icon_set_paths(c.set, "x"));
    EXPECT_EQ(files.enlarged_sizes, c.enlarged);
  }
}

TEST(ImagingIconSet, ShortNameCutsLongNamesAtAWordOrACharacter) {
  // The limit is twelve characters, not bytes. "Glimmora Icon Maker" would be cut inside its
  // second word and falls back to "Glimmora"; thirteen four-byte emoji keep twelve, or 48 bytes;
  // and each invalid byte counts as one character.
  const std::pair<std::string, std::string> cases[] = {
      {"Star Map", "Star Map"},
      {"Twelve chars", "Twelve chars"},
      {"Star Map Pro Edition", "Star Map Pro"},
      {"Glimmora Icon Maker", "Glimmora"},
      {"Glimmoraextended", "Glimmoraexte"},
      // A first word too short to stand alone: cut inside the second word.
      {"A Verylongword", "A Verylongwo"},
      {"Trailing     spaces", "Trailing"},
      // Twelve characters of two bytes each stay whole.
      {"ééééééééééééé", "éééééééééééé"},
      {"📁📁📁📁📁📁📁📁📁📁📁📁📁", "📁📁📁📁📁📁📁📁📁📁📁📁"},
      {std::string(20, '\x80'), std::string(12, '\x80')},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(short_name(name), expected) << name;
  }
}

TEST(ImagingIconSet, JsonStringEscapesWhatJsonRequires) {
  // Valid text beyond ASCII passes through unescaped. The literal with \x80 is split in two
  // because b is a hex digit and would otherwise be read as part of the escape.
  const std::pair<std::string, std::string> cases[] = {
      {"logo", "\"logo\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"new\nline\ttab", "\"new\\nline\\ttab\""},
      {std::string("bell\x07"), "\"bell\\u0007\""},
      {"café 📁", "\"café 📁\""},
      // Bytes that are not UTF-8: a lone continuation, a cut sequence, an overlong slash.
      {std::string("a\x80"
                   "b"),
       "\"a\\uFFFDb\""},
      {std::string("caf\xc3"), "\"caf\\uFFFD\""},
      {std::string("\xc0\xafx"), "\"\\uFFFD\\uFFFDx\""},
  };
  for (const auto& [text, json] : cases) {
    EXPECT_EQ(json_string(text), json);
  }
}

}  // namespace
}  // namespace glimmora::imaging
