// How many pictures glimmora-cli lets run at a time, and the header sizes it plans with.
#include "cli/jobs.h"
#include "glimmora/imaging/removal_budget.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "imaging_support.h"

namespace glimmora::cli {
namespace {

constexpr std::uint64_t MB = 1024 * 1024;

TEST(CliJobs, MayStart) {
  struct Case {
    const char* what;
    InFlight running;
    std::uint64_t need;
    int max_jobs;
    std::optional<std::uint64_t> budget;
    bool expected;
  } cases[] = {
      {"nothing running: always", {0, 0}, 900 * MB, 4, 100 * MB, true},
      {"nothing running, no budget", {0, 0}, 10 * MB, 1, std::nullopt, true},
      {"below -j, fits", {1, 40 * MB}, 60 * MB, 4, 100 * MB, true},
      {"below -j, fits exactly", {2, 50 * MB}, 50 * MB, 4, 100 * MB, true},
      {"below -j, one byte too many", {2, 50 * MB}, 50 * MB + 1, 4, 100 * MB, false},
      {"-j reached", {4, 4 * MB}, 1 * MB, 4, 100 * MB, false},
      {"-j reached, no budget", {2, 0}, 0, 2, std::nullopt, false},
      {"no budget: -j alone decides", {3, 900 * MB}, 900 * MB, 4, std::nullopt, true},
      {"unknown size (0) beside others", {1, 100 * MB}, 0, 4, 100 * MB, true},
      // One picture larger than the budget ran alone; nothing joins it.
      {"in flight above the budget", {1, 300 * MB}, 0, 4, 100 * MB, false},
      {"huge need does not wrap", {1, 1}, UINT64_MAX, 4, 100 * MB, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_start(c.running, c.need, c.max_jobs, c.budget), c.expected) << c.what;
  }
}

TEST(CliJobs, MakeMemoryCountsThePictureAndItsRemoval) {
  using imaging::Background;
  using imaging::Edges;
  using imaging::make_memory;
  using imaging::RemovalOptions;
  EXPECT_EQ(make_memory({0, 0}, {}), 0u);
  EXPECT_EQ(make_memory({-5, 100}, {}), 0u);
  // Each option pair counts the decoded picture, a turned copy and its own removal, and the
  // removals that look at neighbourhoods count more than the plain cut.
  const RemovalOptions pairs[] = {{Background::all, Edges::hard},
                                  {Background::border, Edges::hard},
                                  {Background::all, Edges::smooth},
                                  {Background::border, Edges::smooth}};
  for (const RemovalOptions& options : pairs) {
    SCOPED_TRACE(std::string(to_string(options.background)) + "/" +
                 std::string(to_string(options.edges)));
    const std::uint64_t per_pixel = make_memory({1, 1}, options);
    EXPECT_GE(per_pixel, 8 + static_cast<std::uint64_t>(removal_bytes_per_pixel(options)));
    EXPECT_LE(per_pixel, 8u + 16u);  // the removal's bound by design
    EXPECT_EQ(make_memory({100, 50}, options), 100u * 50 * per_pixel);
    // The largest picture the decoder opens, without overflow.
    EXPECT_EQ(make_memory({13376, 13376}, options), 13376ull * 13376 * per_pixel);
  }
  EXPECT_LT(make_memory({1, 1}, pairs[0]), make_memory({1, 1}, pairs[1]));
  EXPECT_LT(make_memory({1, 1}, pairs[1]), make_memory({1, 1}, pairs[3]));
}

TEST(CliJobs, MemAvailableFromMeminfo) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"MemTotal:       32768000 kB\nMemFree:  1000 kB\nMemAvailable:   21245704 kB\n",
       21245704ull * 1024},
      {"MemAvailable: 0 kB", 0},
      {"MemTotal:       32768000 kB\nMemFree:         1000 kB\n", std::nullopt},  // old kernels
      {"MemAvailable:   many kB\n", std::nullopt},
      {"MemAvailable:   12 MB\n", std::nullopt},
      {"XMemAvailable:  12 kB\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mem_available(c.text), c.bytes) << c.text;
  }
  // This machine's, halved.
  const std::optional<std::uint64_t> budget = memory_budget();
  ASSERT_TRUE(budget.has_value());
  EXPECT_GT(*budget, 0u);
}

TEST(CliJobs, ReadImageSizeReadsOnlyTheHeader) {
  using imaging::testing::TempDir;
  TempDir dir;
  const std::filesystem::path png = dir / "wide.png";
  imaging::testing::write_bytes(png, imaging::encode_png(imaging::testing::bar_image()));
  const std::filesystem::path text = dir / "notes.png";
  imaging::testing::write_bytes(text, {'n', 'o', 't', 'e', 's'});
  // A PNG whose header declares 13376 x 13376 but whose data is a 300 x 100 picture's: its size
  // is read without decoding (a decode would fail, or take 700 MB).
  std::vector<std::uint8_t> header = imaging::encode_png(imaging::testing::bar_image());
  for (int i = 0; i < 2; ++i) {
    header[16 + 4 * i + 2] = 13376 >> 8;
    header[16 + 4 * i + 3] = 13376 & 0xff;
    header[16 + 4 * i + 0] = header[16 + 4 * i + 1] = 0;
  }
  const std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, header.data() + 12, 17));
  for (int i = 0; i < 4; ++i) {
    header[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  }
  const std::filesystem::path big = dir / "big.png";
  imaging::testing::write_bytes(big, header);

  struct Case {
    std::filesystem::path path;
    std::optional<imaging::Size> size;
  } cases[] = {
      {png, imaging::Size{300, 100}},      {big, imaging::Size{13376, 13376}}, {text, std::nullopt},
      {dir / "missing.png", std::nullopt}, {dir.path(), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<imaging::Size> size = imaging::read_image_size(c.path.string());
    ASSERT_EQ(size.has_value(), c.size.has_value()) << c.path;
    if (size) {
      EXPECT_EQ(*size, *c.size) << c.path;
    }
  }
}

}  // namespace
}  // namespace glimmora::cli
