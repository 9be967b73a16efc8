#include "glimmora/imaging/encode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>
#include <vips/vips8>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <system_error>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/png.h"
#include "imaging_support.h"

namespace glimmora::imaging {
namespace {

using testing::folder_entries;
using testing::from_vips;
using testing::make_image;
using testing::pixel_at;
using testing::read_bytes;
using testing::Rgba;
using testing::run_command;
using testing::same_pixels;
using testing::solid;
using testing::TempDir;
using testing::write_bytes;

std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b.at(at) | (b.at(at + 1) << 8);
}
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (b.at(at) << 24) | (b.at(at + 1) << 16) | (b.at(at + 2) << 8) | b.at(at + 3);
}

// Decodes PNG bytes with libvips directly, as another program reading the file would.
Image decode_png_bytes(const std::vector<std::uint8_t>& png) {
  init_imaging(nullptr);
  VipsBlob* blob = vips_blob_new(nullptr, png.data(), png.size());
  const vips::VImage v = vips::VImage::pngload_buffer(blob);
  vips_area_unref(VIPS_AREA(blob));
  EXPECT_EQ(v.bands(), 4);
  EXPECT_EQ(v.format(), VIPS_FORMAT_UCHAR);
  return from_vips(v);
}

// A 300 x 100 picture with soft alpha, fully transparent pixels and colour under them.
Image logo() {
  return make_image(300, 100, [](int x, int y) {
    if ((x - 150) * (x - 150) / 9 + (y - 50) * (y - 50) > 45 * 45) {
      return Rgba{255, 255, 255, 0};
    }
    return Rgba{static_cast<std::uint8_t>(x * 255 / 300), 90, static_cast<std::uint8_t>(y * 2),
                static_cast<std::uint8_t>(std::min(255, 80 + x))};
  });
}

// Pictures of each kind the PNG writer meets: soft alpha over transparent colour, photographic
// noise and gradients (the rows are filtered), flat artwork on much transparency (tried
// unfiltered too), a single pixel, a single column, odd widths and a view into a larger picture.
std::vector<std::pair<const char*, Image>> png_cases() {
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  return {
      {"logo", logo()},
      {"one pixel", solid(1, 1, {1, 2, 3, 4})},
      {"grey ramp", make_image(17, 5,
                               [](int x, int y) {
                                 const auto v = static_cast<std::uint8_t>(x * 15 + y);
                                 return Rgba{v, v, v, 255};  // grey and opaque, still RGBA
                               })},
      {"view", logo().view(Box{100, 20, 220, 70})},  // with the parent's row stride
      {"noise", make_image(61, 40,
                           [&](int, int) {
                             return Rgba{next(), next(), next(), next()};
                           })},
      {"photo", make_image(130, 90,
                           [&](int x, int y) {
                             const int n = next() % 9;
                             return Rgba{static_cast<std::uint8_t>(x + n),
                                         static_cast<std::uint8_t>(y * 2 + n),
                                         static_cast<std::uint8_t>((x + y) / 2 + n), 255};
                           })},
      {"flat art", make_image(200, 200,
                              [](int x, int y) {
                                const bool inside =
                                    (x - 100) * (x - 100) + (y - 100) * (y - 100) < 60 * 60;
                                return inside ? Rgba{40, 90, 200, 255} : Rgba{0, 0, 0, 0};
                              })},
      {"one column", make_image(1, 33,
                                [](int, int y) {
                                  return Rgba{static_cast<std::uint8_t>(y * 7), 0, 0, 255};
                                })},
  };
}

// The filter byte of each row of a PNG written by encode_png_in_memory (one IDAT chunk).
std::vector<int> row_filters(const std::vector<std::uint8_t>& png, const Image& img) {
  EXPECT_EQ(std::string(png.begin() + 37, png.begin() + 41), "IDAT");
  const std::size_t length = be32(png, 33);
  std::vector<std::uint8_t> raw((static_cast<std::size_t>(img.width()) * 4 + 1) * img.height());
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &size, png.data() + 41, length), Z_OK);
  EXPECT_EQ(size, raw.size());
  std::vector<int> filters;
  for (int y = 0; y < img.height(); ++y) {
    filters.push_back(raw[static_cast<std::size_t>(y) * (img.width() * 4 + 1)]);
  }
  return filters;
}

TEST(ImagingEncodePng, EveryWriterRoundTripsEightBitRgba) {
  const std::pair<const char*, std::vector<std::uint8_t> (*)(const Image&)> writers[] = {
      {"encode_png", encode_png},
      {"in memory", detail::encode_png_in_memory},
      {"streamed", detail::encode_png_streamed},
  };
  for (const auto& [name, img] : png_cases()) {
    for (const auto& [writer, encode] : writers) {
      SCOPED_TRACE(std::string(name) + ", " + writer);
      const std::vector<std::uint8_t> png = encode(img);
      ASSERT_GT(png.size(), 33u);
      EXPECT_EQ(be32(png, 16), static_cast<std::uint32_t>(img.width()));
      EXPECT_EQ(be32(png, 20), static_cast<std::uint32_t>(img.height()));
      EXPECT_EQ(png[24], 8);  // bit depth
      EXPECT_EQ(png[25], 6);  // colour type RGBA
      EXPECT_TRUE(same_pixels(decode_png_bytes(png), img));
    }
  }
  EXPECT_THROW((void)encode_png(Image{}), std::invalid_argument);
}

// The in-memory writer filters rows: all five filters are used over the cases (so the round trip
// above checks each against the reader's own) and a photograph comes out much smaller than
// unfiltered. encode_png gives photographs to it and flat artwork to libvips' unfiltered writer,
// whose file is the smaller there.
TEST(ImagingEncodePng, PhotosAreFilteredAndFlatArtIsNot) {
  std::set<int> used;
  for (const auto& [name, img] : png_cases()) {
    SCOPED_TRACE(name);
    const std::vector<int> filters = row_filters(detail::encode_png_in_memory(img), img);
    used.insert(filters.begin(), filters.end());
  }
  EXPECT_EQ(used, (std::set<int>{0, 1, 2, 3, 4}));
  for (const auto& [name, img] : png_cases()) {
    const std::string n = name;
    if (n == "photo") {
      EXPECT_EQ(encode_png(img), detail::encode_png_in_memory(img));
      EXPECT_LT(encode_png(img).size() * 10, detail::encode_png_streamed(img).size() * 8);
    } else if (n == "flat art") {
      EXPECT_EQ(encode_png(img), detail::encode_png_streamed(img));
      EXPECT_LT(encode_png(img).size(), detail::encode_png_in_memory(img).size());
    }
  }
}

// encode_png picks the writer whose file is the smaller, also for a photograph's icon with more
// transparency around it than subject (which repeats its left neighbour as often as flat art).
TEST(ImagingEncodePng, TheChosenWriterMakesTheSmallerFile) {
  std::uint32_t seed = 777;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>(seed >> 28);  // 0 to 15: a photograph's grain
  };
  auto shade = [&noise](int x, int y, int z) {
    return static_cast<std::uint8_t>(std::clamp(40 + (x * 3 + y * z) % 160 + noise(), 0, 255));
  };
  // A ring: 59 % of the square transparent, the rest grainy gradients.
  auto in_ring = [](int x, int y) {
    const int d = (x - 128) * (x - 128) + (y - 128) * (y - 128);
    return d < 110 * 110 && d >= 60 * 60;
  };
  const struct Case {
    const char* name;
    Image img;
    bool filtered;  // the writer expected: rows filtered in memory, or libvips' unfiltered one
  } cases[] = {
      // A disc of one colour: unfiltered rows are the smaller here.
      {"flat art",
       make_image(200, 200,
                  [](int x, int y) {
                    const bool inside = (x - 100) * (x - 100) + (y - 100) * (y - 100) < 60 * 60;
                    return inside ? Rgba{40, 90, 200, 255} : Rgba{0, 0, 0, 0};
                  }),
       false},
      {"photo",
       make_image(256, 256,
                  [&](int x, int y) {
                    return Rgba{shade(x, y, 1), shade(y, x, 2), shade(x + y, y, 1), 255};
                  }),
       true},
      {"partly transparent photo",
       make_image(256, 256,
                  [&](int x, int y) {
                    if (!in_ring(x, y)) {
                      return Rgba{0, 0, 0, 0};
                    }
                    return Rgba{shade(x, y, 1), shade(y, x, 2), shade(x + y, y, 1), 255};
                  }),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> chosen = encode_png(c.img);
    const std::vector<std::uint8_t> filtered = detail::encode_png_in_memory(c.img);
    const std::vector<std::uint8_t> unfiltered = detail::encode_png_streamed(c.img);
    EXPECT_LE(chosen.size(), std::min(filtered.size(), unfiltered.size()))
        << "filtered " << filtered.size() << ", unfiltered " << unfiltered.size();
    EXPECT_EQ(chosen, c.filtered ? filtered : unfiltered)
        << "filtered " << filtered.size() << ", unfiltered " << unfiltered.size();
    EXPECT_TRUE(same_pixels(decode_png_bytes(chosen), c.img));
  }
}

struct IcoDirEntry {
  int width;
  int height;
  int planes;
  int bit_count;
  std::uint32_t size;
  std::uint32_t offset;
};

std::vector<IcoDirEntry> parse_ico_dir(const std::vector<std::uint8_t>& ico) {
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);
  std::vector<IcoDirEntry> entries;
  for (std::uint32_t i = 0; i < le16(ico, 4); ++i) {
    const std::size_t at = 6 + 16 * i;
    entries.push_back({ico.at(at) == 0 ? 256 : ico.at(at),
                       ico.at(at + 1) == 0 ? 256 : ico.at(at + 1),
                       static_cast<int>(le16(ico, at + 4)), static_cast<int>(le16(ico, at + 6)),
                       le32(ico, at + 8), le32(ico, at + 12)});
    EXPECT_EQ(ico.at(at + 2), 0);  // no palette
  }
  return entries;
}

TEST(ImagingEncodeIco, DirectoryAndEveryEntryMatchTheFittedImage) {
  const Image img = logo();
  const std::vector<std::uint8_t> ico = encode_ico(img);
  const std::vector<IcoDirEntry> entries = parse_ico_dir(ico);
  ASSERT_EQ(entries.size(), std::size(ICO_SIZES));
  std::size_t expected_offset = 6 + 16 * entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const IcoDirEntry& e = entries[i];
    const int size = ICO_SIZES[i];
    SCOPED_TRACE(size);
    EXPECT_EQ(e.width, size);
    EXPECT_EQ(e.height, size);
    EXPECT_EQ(e.planes, 1);
    EXPECT_EQ(e.bit_count, 32);
    EXPECT_EQ(e.offset, expected_offset);
    expected_offset += e.size;
    const std::vector<std::uint8_t> data(ico.begin() + e.offset, ico.begin() + e.offset + e.size);
    const Image expected = fit_and_pad(img, Size{size, size});
    if (size == 256) {
      EXPECT_EQ(be32(data, 0), 0x89504e47u);  // PNG signature
      EXPECT_EQ(data[25], 6);                 // RGBA
      EXPECT_TRUE(same_pixels(decode_png_bytes(data), expected));
      continue;
    }
    ASSERT_EQ(le32(data, 0), 40u);                         // BITMAPINFOHEADER
    EXPECT_EQ(static_cast<int>(le32(data, 4)), size);      // width
    EXPECT_EQ(static_cast<int>(le32(data, 8)), 2 * size);  // colour rows + mask rows
    EXPECT_EQ(le16(data, 12), 1u);                         // planes
    EXPECT_EQ(le16(data, 14), 32u);                        // bits per pixel
    EXPECT_EQ(le32(data, 16), 0u);                         // BI_RGB
    const std::size_t mask_row = static_cast<std::size_t>((size + 31) / 32) * 4;
    ASSERT_EQ(data.size(), 40 + static_cast<std::size_t>(size) * size * 4 + mask_row * size);
    int transparent = 0;
    for (int y = 0; y < size; ++y) {
      const int stored_row = size - 1 - y;  // bottom-up
      for (int x = 0; x < size; ++x) {
        const std::size_t at = 40 + (static_cast<std::size_t>(stored_row) * size + x) * 4;
        const Rgba stored{data[at + 2], data[at + 1], data[at], data[at + 3]};
        const std::size_t mask_at = 40 + static_cast<std::size_t>(size) * size * 4 +
                                    static_cast<std::size_t>(stored_row) * mask_row + x / 8;
        const bool masked = (data[mask_at] >> (7 - x % 8)) & 1;
        const Rgba want = pixel_at(expected, x, y);
        if (want[3] == 0) {
          ++transparent;
          ASSERT_EQ(stored, (Rgba{0, 0, 0, 0})) << x << "," << y;
          ASSERT_TRUE(masked) << x << "," << y;
        } else {
          ASSERT_EQ(stored, want) << x << "," << y;
          ASSERT_FALSE(masked) << x << "," << y;
        }
      }
    }
    EXPECT_GT(transparent, 0);
  }
  EXPECT_EQ(expected_offset, ico.size());
}

TEST(ImagingEncodeIco, FittedPlacementOfAWideImage) {
  // 300 x 100 fits as 256 x 85 at (0, 85), 48 x 16 at (0, 16), 24 x 8 at (0, 8).
  const std::vector<std::uint8_t> ico = encode_ico(solid(300, 100, {10, 20, 30, 255}));
  const std::vector<IcoDirEntry> entries = parse_ico_dir(ico);
  const auto opaque_rows = [](const Image& img) {
    std::pair<int, int> rows{img.height(), 0};
    for (int y = 0; y < img.height(); ++y) {
      if (pixel_at(img, img.width() / 2, y)[3] == 255) {
        rows = {std::min(rows.first, y), y + 1};
      }
    }
    return rows;
  };
  const std::vector<std::uint8_t> png(ico.begin() + entries[0].offset,
                                      ico.begin() + entries[0].offset + entries[0].size);
  EXPECT_EQ(opaque_rows(decode_png_bytes(png)), (std::pair{85, 170}));
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (ICO_SIZES[i] != 48 && ICO_SIZES[i] != 24) {
      continue;
    }
    const int size = ICO_SIZES[i];
    // Read the alpha column in the middle of the bottom-up BGRA rows.
    int first = size;
    int end = 0;
    for (int y = 0; y < size; ++y) {
      const std::size_t at =
          entries[i].offset + 40 + (static_cast<std::size_t>(size - 1 - y) * size + size / 2) * 4;
      if (ico[at + 3] == 255) {
        first = std::min(first, y);
        end = y + 1;
      }
    }
    EXPECT_EQ(first, size / 3) << size;
    EXPECT_EQ(end, size / 3 * 2) << size;
  }
}

TEST(ImagingEncodeIco, IndependentReadersAgree) {
  TempDir dir;
  const std::filesystem::path path = dir / "logo_desktop.ico";
  const Image img = logo();
  write_bytes(path, encode_ico(img));

  // icotool (icoutils): one line per entry with its size and depth.
  const auto listed = run_command("icotool -l '" + path.string() + "' 2>&1");
  ASSERT_EQ(listed.exit_code, 0) << listed.output;
  std::set<int> sizes;
  const std::regex icon_line(R"(--width=(\d+) --height=(\d+) --bit-depth=(\d+))");
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, icon_line)) << line;
    EXPECT_EQ(m[1], m[2]) << line;
    EXPECT_EQ(m[3], "32") << line;
    sizes.insert(std::stoi(m[1]));
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));

  // ImageMagick: every entry, with its size and 8-bit RGBA samples.
  const auto identified =
      run_command("identify -format '%w %h %z %[channels]\\n' '" + path.string() + "' 2>&1");
  ASSERT_EQ(identified.exit_code, 0) << identified.output;
  std::set<int> magick_sizes;
  std::istringstream magick_lines(identified.output);
  for (std::string line; std::getline(magick_lines, line);) {
    int w = 0;
    int h = 0;
    int depth = 0;
    char channels[32] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %31s", &w, &h, &depth, channels), 4) << line;
    EXPECT_EQ(w, h);
    EXPECT_EQ(depth, 8) << line;              // 8 bits for each of
    EXPECT_STREQ(channels, "srgba") << line;  // four channels: 32 bits
    magick_sizes.insert(w);
  }
  EXPECT_EQ(magick_sizes, sizes);

  // The 256 entry, extracted by icotool, keeps its alpha.
  const auto extracted = run_command("icotool -x --width=256 -o '" + dir.path().string() + "' '" +
                                     path.string() + "' 2>&1");
  ASSERT_EQ(extracted.exit_code, 0) << extracted.output;
  std::filesystem::path png;
  for (const auto& name : folder_entries(dir.path())) {
    if (name.ends_with(".png")) {
      png = dir / name;
    }
  }
  ASSERT_FALSE(png.empty()) << "icotool wrote no PNG";
  EXPECT_TRUE(same_pixels(decode_file(png.string()), fit_and_pad(img, Size{256, 256})));
}

}  // namespace
}  // namespace glimmora::imaging
