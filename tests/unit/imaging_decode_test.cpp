/*
 * Checks decode_file from both ends: pictures written in many formats must come back as the
 * expected 8-bit RGBA, and whatever cannot be opened must raise LoadError with a fixed wording.
 * The helpers at the top build pictures and write them through libvips, or byte by byte where a
 * header has to be controlled exactly. Several tests first assert that the fixture really has the
 * property under test, such as four bands or an orientation tag, so that a saver that dropped it
 * cannot make the test pass for nothing. The fixture class starts the imaging library before each
 * test and gives it a folder of its own.
 */
#include "glimmora/imaging/decode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vips/vips8>

#include <cmath>
#include <functional>

#include "glimmora/imaging/png.h"
#include "imaging_support.h"
#include "tests/support/requirements.h"

namespace glimmora::imaging {
namespace {

using testing::make_image;
using testing::max_channel_difference;
using testing::Noise;
using testing::pixel_at;
using testing::read_bytes;
using testing::Rgba;
using testing::same_pixels;
using testing::solid;
using testing::TempDir;
using testing::to_vips;
using testing::write_bytes;
using vips::VImage;

// ---------------------------------------------------------------------------------------------
// Fixtures written by libvips' savers (and, for BMP, byte by byte), into a temporary folder.

void save(const VImage& img, const std::filesystem::path& path, const std::string& options = "") {
  // libvips picks the saver from the file extension and reads options from a bracketed suffix such
  // as "[Q=95]", so the two are joined into one string. A name that itself ends in brackets
  // therefore cannot be written through here.
  img.write_to_file((path.string() + options).c_str());
}

// Every pixel different; alpha varies where the format has it.
Image pattern(int w, int h) {
  // At the 24 x 16 used below, red reaches 230, green 225, and blue falls no lower than 111, so no
  // channel wraps. Alpha is 0 on every third diagonal and at most 221 elsewhere, which makes a
  // decoder that drops or premultiplies it visible.
  return make_image(w, h, [](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 15),
                static_cast<std::uint8_t>(255 - x * 3 - y * 5),
                static_cast<std::uint8_t>((x + y) % 3 == 0 ? 0 : 60 + x * 7)};
  });
}

Image opaque(const Image& img) {
  return make_image(img.width(), img.height(), [&](int x, int y) {
    Rgba p = pixel_at(img, x, y);
    p[3] = 255;
    return p;
  });
}

// Smooth enough for lossy codecs to keep close to it.
Image smooth(int w, int h) {
  // At 64 x 48 red climbs from 40 to 197 and green falls from 200 to 54, with no sharp edge.
  return make_image(w, h, [w, h](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(40 + 160 * x / w),
                static_cast<std::uint8_t>(200 - 150 * y / h), 120, 255};
  });
}

// A BMP with a BITMAPINFOHEADER: 24-bit rows, or 8-bit with a palette of grey levels.
std::vector<std::uint8_t> bmp_bytes(const Image& img, bool top_down, bool palette_grey) {
  const int w = img.width();
  const int h = img.height();
  const int bpp = palette_grey ? 8 : 24;
  // BMP rows are padded to a multiple of four bytes: a 24-bit row two pixels wide has 6 bytes of
  // colour and takes 8.
  const int row_bytes = (w * bpp / 8 + 3) / 4 * 4;
  const int palette_bytes = palette_grey ? 256 * 4 : 0;
  // File header, info header, then the palette: the pixels start at 54 without a palette and at 14
  // + 40 + 1024 = 1078 with one.
  const int offset = 14 + 40 + palette_bytes;
  std::vector<std::uint8_t> out;
  // BMP numbers are little-endian, so the low byte goes first; put32 writes its low half first for
  // the same reason.
  auto put16 = [&](unsigned v) {
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xffff);
    put16(v >> 16);
  };
  out.push_back('B');
  out.push_back('M');
  put32(offset + row_bytes * h);
  put32(0);
  put32(offset);
  put32(40);
  put32(w);
  // A negative height is how BMP says that the first stored row is the top one.
  put32(top_down ? static_cast<std::uint32_t>(-h) : h);
  put16(1);
  put16(bpp);
  put32(0);
  put32(row_bytes * h);
  put32(2835);
  put32(2835);
  put32(palette_grey ? 256 : 0);
  put32(0);
  for (int i = 0; i < palette_bytes / 4; ++i) {
    // Entry i is the grey i, stored as blue, green, red and a reserved zero, so a pixel's index
    // equals its grey level.
    out.insert(out.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
  }
  for (int r = 0; r < h; ++r) {
    // Without the top-down flag the bottom row of the picture is stored first.
    const int y = top_down ? r : h - 1 - r;
    const std::size_t start = out.size();
    for (int x = 0; x < w; ++x) {
      const Rgba p = pixel_at(img, x, y);
      if (palette_grey) {
        out.push_back(p[0]);
      } else {
        // BMP stores a pixel as blue, green, red.
        out.insert(out.end(), {p[2], p[1], p[0]});
      }
    }
    // Fills the row up to its padded length with zeros; `start` is where this row began.
    out.resize(start + row_bytes, 0);
  }
  return out;
}

// Takes the red channel as the grey level, with no weighting of the three colours, because the
// grey fixtures are made from band 0 or from p[0] in the same way.
Image grey(const Image& img) {
  return make_image(img.width(), img.height(), [&](int x, int y) {
    const std::uint8_t v = pixel_at(img, x, y)[0];
    return Rgba{v, v, v, 255};
  });
}

// The CRC-32 that PNG uses, one bit at a time. `0u - (c & 1u)` is all ones when the low bit is set
// and zero otherwise, so the polynomial is mixed in only for a set bit, without a branch.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) {
      c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
  }
  return ~c;
}

// A valid PNG of a few dozen bytes whose header declares `w` x `h` RGBA pixels.
std::vector<std::uint8_t> png_claiming(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Writes one PNG chunk: big-endian length, type, body, checksum. The length counts the body
  // alone, while the checksum covers the type and the body, which is why those two are joined
  // first.
  auto chunk = [&](const char* type, std::vector<std::uint8_t> body) {
    const std::uint32_t n = static_cast<std::uint32_t>(body.size());
    out.insert(out.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
                           std::uint8_t(n)});
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    const std::uint32_t crc = crc32(typed.data(), typed.size());
    out.insert(out.end(), typed.begin(), typed.end());
    out.insert(out.end(), {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                           std::uint8_t(crc)});
  };
  // Width and height, then bit depth 8 and colour type 6 (RGBA); the three zeros are the standard
  // compression and filter methods and no interlacing. The checksum is correct, so the size is the
  // only thing a reader can object to before the pixel data.
  chunk("IHDR", {std::uint8_t(w >> 24), std::uint8_t(w >> 16), std::uint8_t(w >> 8),
                 std::uint8_t(w), std::uint8_t(h >> 24), std::uint8_t(h >> 16),
                 std::uint8_t(h >> 8), std::uint8_t(h), 8, 6, 0, 0, 0});
  chunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});  // an empty zlib stream
  chunk("IEND", {});
  return out;
}

// Returns the refusal's message, or a fixed phrase when the file decodes, so that a comparison
// fails with readable text. An exception of another type is not caught and fails the test.
std::string load_error_text(const std::filesystem::path& path) {
  try {
    (void)decode_file(path.string());
  } catch (const LoadError& e) {
    return e.what();
  }
  return "(no LoadError)";
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------------------------

class ImagingDecode : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so this call is repeated within one process,
  // and the folder is new each time: equal file names in different tests do not meet.
  void SetUp() override { init_imaging("unit_tests"); }
  TempDir dir;
};

struct FormatCase {
  std::string name;
  // Saves the picture at the given path. The loop chooses the path, because the extension it adds
  // also selects libvips' saver.
  std::function<void(const std::filesystem::path&)> write;
  Image expected;
  int tolerance;  // largest channel difference allowed (lossy codecs)
};

TEST_F(ImagingDecode, FormatsAndColourModelsEndAsRgba) {
  const Image rgba = pattern(24, 16);
  const Image rgb = opaque(rgba);
  const Image rgba_visible = make_image(24, 16, [&](int x, int y) {
    Rgba p = pixel_at(rgba, x, y);
    p[3] = static_cast<std::uint8_t>(p[3] == 0 ? 30 : p[3]);
    return p;
  });
  const Image soft = smooth(64, 48);
  // Four flat colours fit in any palette, so the palette PNG and the GIF can be compared without a
  // tolerance.
  const Image four_colours = make_image(20, 12, [](int x, int y) {
    const Rgba colours[] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {10, 200, 30, 255}, {9, 9, 9, 255}};
    return colours[(x / 5 + y / 6) % 4];
  });
  // 16-bit channels: the high byte carries the value; 0x80ff must scale to 128, not clip to 255.
  std::vector<std::uint8_t> rgb16_bytes;
  std::vector<std::uint8_t> grey16_alpha_bytes;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      const Rgba p = pixel_at(rgb, x, y);
      for (int c = 0; c < 3; ++c) {
        // Multiplying by 257 repeats the byte: 0x12 becomes 0x1212 and 255 becomes 65535. Scaling
        // back to 8 bits thus gives exactly the starting value. The bytes go in low first, as a
        // little-endian machine holds a 16-bit number.
        const std::uint16_t v = static_cast<std::uint16_t>(p[c] * 257);
        rgb16_bytes.insert(rgb16_bytes.end(), {std::uint8_t(v & 0xff), std::uint8_t(v >> 8)});
      }
      const std::uint16_t g = static_cast<std::uint16_t>(p[0] * 257);
      // 0x80ff is 33023, and 33023 * 255 / 65535 is about 128.5; both cutting that fraction and
      // taking the high byte give the 128 expected below.
      const std::uint16_t a = x < 12 ? 0x80ff : 0xffff;
      grey16_alpha_bytes.insert(grey16_alpha_bytes.end(),
                                {std::uint8_t(g & 0xff), std::uint8_t(g >> 8),
                                 std::uint8_t(a & 0xff), std::uint8_t(a >> 8)});
    }
  }
  const Image grey16_alpha = make_image(24, 16, [&](int x, int y) {
    const std::uint8_t v = pixel_at(rgb, x, y)[0];
    return Rgba{v, v, v, static_cast<std::uint8_t>(x < 12 ? 128 : 255)};
  });

  // The lambdas hold references to the pictures and byte buffers above, so they may only be called
  // while this test's locals exist.
  const std::vector<FormatCase> cases = {
      {"png-rgba", [&](auto p) { save(to_vips(rgba), p, ""); }, rgba, 0},
      {"png-rgb",
       [&](auto p) { save(to_vips(rgb).extract_band(0, VImage::option()->set("n", 3)), p); }, rgb,
       0},
      {"png-grey",
       [&](auto p) {
         // copy() with an interpretation changes the label on the image and not its values, so the
         // band is saved as a grey PNG with the numbers it already has.
         save(to_vips(rgb).extract_band(0).copy(
                  VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W)),
              p);
       },
       grey(rgb), 0},
      {"png-grey-alpha",
       [&](auto p) {
         const VImage v = to_vips(rgba);
         // Joins red, as the grey level, with the original alpha into a two-band picture,
         // including the pixels whose alpha is 0.
         save(v.extract_band(0)
                  .bandjoin(v.extract_band(3))
                  .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W)),
              p);
       },
       make_image(24, 16,
                  [&](int x, int y) {
                    const Rgba q = pixel_at(rgba, x, y);
                    return Rgba{q[0], q[0], q[0], q[3]};
                  }),
       0},
      {"png-palette", [&](auto p) { save(to_vips(four_colours), p, "[palette]"); }, four_colours,
       0},
      {"png-16bit-rgb",
       [&](auto p) {
         save(to_vips(rgb16_bytes, 24, 16, 3, VIPS_FORMAT_USHORT)
                  .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)),
              p);
       },
       rgb, 0},
      {"png-16bit-grey-alpha",
       [&](auto p) {
         save(to_vips(grey16_alpha_bytes, 24, 16, 2, VIPS_FORMAT_USHORT)
                  .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16)),
              p);
       },
       grey16_alpha, 0},
      {"jpeg", [&](auto p) { save(to_vips(soft).flatten(), p, "[Q=95]"); }, soft, 8},
      // WebP may rewrite the colour under alpha 0, so this picture has none.
      {"webp-lossless", [&](auto p) { save(to_vips(rgba_visible), p, "[lossless]"); }, rgba_visible,
       0},
      {"webp-lossy", [&](auto p) { save(to_vips(soft).flatten(), p, "[Q=95]"); }, soft, 10},
      {"tiff", [&](auto p) { save(to_vips(rgba), p); }, rgba, 0},
      {"gif", [&](auto p) { save(to_vips(four_colours), p); }, four_colours, 0},
      {"bmp-24bit", [&](auto p) { write_bytes(p, bmp_bytes(rgb, false, false)); }, rgb, 0},
      {"bmp-24bit-top-down", [&](auto p) { write_bytes(p, bmp_bytes(rgb, true, false)); }, rgb, 0},
      {"bmp-8bit-palette", [&](auto p) { write_bytes(p, bmp_bytes(rgb, false, true)); }, grey(rgb),
       0},
  };
  const char* extensions[][2] = {{"png", ".png"},  {"jpeg", ".jpg"}, {"webp", ".webp"},
                                 {"tiff", ".tif"}, {"gif", ".gif"},  {"bmp", ".bmp"}};
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ext;
    for (const auto& [prefix, e] : extensions) {
      // True when the case name starts with the prefix. No prefix begins another, so each name
      // gets one extension although the loop does not stop at the match.
      if (c.name.rfind(prefix, 0) == 0) {
        ext = e;
      }
    }
    const std::filesystem::path path = dir / (c.name + ext);
    c.write(path);
    // The name decides nothing: a copy without an extension decodes the same.
    const std::filesystem::path bare = dir / (c.name + "-no-extension");
    std::filesystem::copy_file(path, bare);
    for (const auto& p : {path, bare}) {
      const Image got = decode_file(p.string());
      ASSERT_EQ(got.width(), c.expected.width());
      ASSERT_EQ(got.height(), c.expected.height());
      if (c.tolerance == 0) {
        EXPECT_TRUE(same_pixels(got, c.expected));
      } else {
        EXPECT_LE(max_channel_difference(got, c.expected), c.tolerance);
      }
    }
  }
  // The fixtures really were of the kinds named: palette and 16-bit PNG (IHDR bit depth, type).
  EXPECT_EQ(read_bytes(dir / "png-palette.png")[25], 3);
  // The signature takes 8 bytes, the chunk's length and type 4 each, width and height 4 each: 24
  // bytes in all, so the bit depth is at index 24 and the colour type at 25, where 3 means
  // palette.
  EXPECT_EQ(read_bytes(dir / "png-16bit-rgb.png")[24], 16);
}

TEST_F(ImagingDecode, CmykJpegIsConvertedToRgb) {
  // Paper white, full black ink, pure cyan, pure magenta: 4 columns of 8 x 8.
  std::vector<std::uint8_t> cmyk;
  // In these rows 255 is full ink and 0 is none, the reverse of RGB, where 255 is full light.
  const std::uint8_t inks[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 255}, {255, 0, 0, 0}, {0, 255, 0, 0}};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Each ink fills a column 8 pixels wide, the size of a JPEG block, so the compression does
      // not blend neighbouring inks. The samples below are taken at x = 4, 12, 20 and 28, in the
      // middle of the columns.
      cmyk.insert(cmyk.end(), inks[x / 8], inks[x / 8] + 4);
    }
  }
  const std::filesystem::path path = dir / "cmyk.jpg";
  save(to_vips(cmyk, 32, 8, 4, VIPS_FORMAT_UCHAR)
           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK)),
       path, "[Q=98]");
  ASSERT_EQ(VImage::new_from_file(path.c_str()).bands(), 4);  // it really is CMYK

  const Image got = decode_file(path.string());
  ASSERT_EQ(got.width(), 32);
  const Rgba white = pixel_at(got, 4, 4);
  const Rgba black = pixel_at(got, 12, 4);
  const Rgba cyan = pixel_at(got, 20, 4);
  const Rgba magenta = pixel_at(got, 28, 4);
  for (const Rgba& p : {white, black, cyan, magenta}) {
    EXPECT_EQ(p[3], 255);
  }
  // The bounds are wide because the colours come out of a CMYK conversion and a lossy codec. They
  // still catch inverted inks, which would turn paper white into black.
  EXPECT_GT(white[0], 230);
  EXPECT_GT(white[1], 230);
  EXPECT_GT(white[2], 230);
  EXPECT_LT(black[0] + black[1] + black[2], 3 * 80);
  EXPECT_LT(cyan[0], 100);
  EXPECT_GT(cyan[2], 180);
  EXPECT_GT(magenta[0], 180);
  EXPECT_LT(magenta[1], 100);
}

TEST_F(ImagingDecode, ExifOrientationIsApplied) {
  // Stored 30 x 20 with a red top-left quarter; orientation 6 says "turn clockwise to view".
  const Image stored = make_image(30, 20, [](int x, int y) {
    return x < 15 && y < 10 ? Rgba{230, 20, 20, 255} : Rgba{20, 20, 230, 255};
  });
  // libvips images are handles that can share one underlying image; the copy gives this one a
  // header of its own before the orientation is set on it.
  VImage v = to_vips(stored).flatten().copy();
  v.set(VIPS_META_ORIENTATION, 6);
  const std::filesystem::path path = dir / "rotated.jpg";
  save(v, path, "[Q=95]");
  // Confirms that the saver stored the tag and did not turn the pixels itself.
  ASSERT_EQ(VImage::new_from_file(path.c_str()).get_int(VIPS_META_ORIENTATION), 6);

  const Image got = decode_file(path.string());
  // Turning clockwise moves stored (x, y) to (19 - y, x), so the red quarter, x below 15 and y
  // below 10, lands in columns 10 to 19 and rows 0 to 14. The sample at (15, 5) comes from stored
  // (5, 4); the samples at (5, 5) and (15, 25) come from blue parts.
  ASSERT_EQ(got.width(), 20);
  ASSERT_EQ(got.height(), 30);
  EXPECT_GT(pixel_at(got, 15, 5)[0], 180);  // the red quarter is now top right
  EXPECT_GT(pixel_at(got, 5, 5)[2], 180);
  EXPECT_GT(pixel_at(got, 15, 25)[2], 180);
}

TEST_F(ImagingDecode, EmbeddedIccProfileIsAppliedToSrgb) {
  // Pure sRGB colours converted into Display P3 numbers, with the P3 profile embedded.
  const Image colours = make_image(12, 4, [](int x, int) {
    return x < 4 ? Rgba{255, 0, 0, 255} : x < 8 ? Rgba{0, 200, 0, 255} : Rgba{40, 60, 220, 255};
  });
  const VImage p3 = to_vips(colours).flatten().icc_transform("p3");
  const std::filesystem::path path = dir / "p3.png";
  save(p3, path);
  // Without the profile the stored numbers are far from the colours meant.
  const Image raw = opaque(make_image(12, 4, [&](int x, int y) {
    return Rgba{static_cast<std::uint8_t>(p3.getpoint(x, y)[0]),
                static_cast<std::uint8_t>(p3.getpoint(x, y)[1]),
                static_cast<std::uint8_t>(p3.getpoint(x, y)[2]), 255};
  }));
  // Guards the tolerance below: had the stored numbers been close to the colours, a decoder that
  // ignored the profile would pass as well.
  ASSERT_GT(max_channel_difference(raw, colours), 15);

  const Image got = decode_file(path.string());
  EXPECT_LE(max_channel_difference(got, colours), 3);

  // 16 bits with alpha: the profile is applied to the colour and the alpha is scaled, not
  // clipped (0x8000 is 128).
  const Image half_clear = make_image(12, 4, [&](int x, int y) {
    Rgba p = pixel_at(colours, x, y);
    p[3] = 128;
    return p;
  });
  const VImage deep = to_vips(half_clear)
                          .colourspace(VIPS_INTERPRETATION_RGB16)
                          .icc_transform("p3", VImage::option()->set("depth", 16));
  // The deep fixture is only of use if it still has 16-bit samples and its alpha band after the
  // transform.
  ASSERT_EQ(deep.format(), VIPS_FORMAT_USHORT);
  ASSERT_EQ(deep.bands(), 4);
  save(deep, dir / "p3-16bit-alpha.png");
  const Image got16 = decode_file((dir / "p3-16bit-alpha.png").string());
  // (At 16 bits the colour management's round trip of saturated corners is off by a few
  // levels; without the profile the red would be off by 21.)
  EXPECT_LE(max_channel_difference(got16, half_clear), 10);
  EXPECT_EQ(pixel_at(got16, 0, 0)[3], 128);
}

TEST_F(ImagingDecode, FirstFrameOfAnAnimation) {
  // Two 20 x 10 frames, red then blue, stacked as libvips writes animations.
  const Image frames = make_image(20, 20, [](int, int y) {
    return y < 10 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
  });
  VImage v = to_vips(frames).copy();
  // A height of 20 with a page height of 10 is what makes this two frames; without the setting it
  // would be saved as one tall picture.
  v.set("page-height", 10);
  v.set("delay", std::vector<int>{100, 100});
  for (const char* name : {"anim.gif", "anim.webp"}) {
    SCOPED_TRACE(name);
    // WebP is lossy by default, and the comparison below allows no difference. GIF needs no
    // option, since two colours fit its palette.
    save(v, dir / name, std::string(name).ends_with("webp") ? "[lossless]" : "");
    // n = -1 asks for all frames, so a height of 20 proves that the file holds both. By default
    // libvips loads a single page, which would hide a fixture with only one.
    ASSERT_EQ(VImage::new_from_file((dir / name).c_str(), VImage::option()->set("n", -1)).height(),
              20);
    EXPECT_TRUE(same_pixels(decode_file((dir / name).string()), solid(20, 10, {255, 0, 0, 255})));
  }
}

TEST_F(ImagingDecode, HeifAndAvifWhenLibvipsHasThem) {
  // vips_type_find returns 0 when the operation does not exist; HEIF support is optional when
  // libvips is built.
  if (vips_type_find("VipsOperation", "heifload_source") == 0) {
    GTEST_SKIP() << "libvips here has no HEIF loader";
  }
  // HEIC from the fixtures (its encoder is not leak-free); AVIF written here.
  const Image heic = decode_file(GLIMMORA_SOURCE_DIR "/tests/fixtures/quadrants.heic");
  ASSERT_EQ(heic.width(), 64);
  ASSERT_EQ(heic.height(), 64);
  const std::pair<std::pair<int, int>, Rgba> quadrants[] = {{{16, 16}, {255, 0, 0, 255}},
                                                            {{48, 16}, {0, 255, 0, 255}},
                                                            {{16, 48}, {0, 0, 255, 255}},
                                                            {{48, 48}, {255, 255, 255, 255}}};
  // Each sample is the centre of a 32 x 32 quadrant, away from the edges where a lossy codec mixes
  // colours; the 12 levels allow for what it changes in flat areas.
  for (const auto& [at, colour] : quadrants) {
    const Rgba got = pixel_at(heic, at.first, at.second);
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(got[c], colour[c], 12) << at.first << "," << at.second;
    }
  }

  const Image soft = smooth(64, 48);
  try {
    save(to_vips(soft).flatten(), dir / "photo.avif", "[Q=90]");
  } catch (const vips::VError&) {
    // libvips collects its messages in one buffer for the whole process, so this text would
    // otherwise remain for a later failure to pick up. The HEIC checks above have already run by
    // the time the test skips.
    vips_error_clear();
    GTEST_SKIP() << "libvips here cannot write AVIF";
  }
  const Image avif = decode_file((dir / "photo.avif").string());
  ASSERT_EQ(avif.width(), 64);
  EXPECT_LE(max_channel_difference(avif, soft), 16);
}

TEST_F(ImagingDecode, NameIsTakenLiterallyWithBrackets) {
  // libvips would read "[...]" at the end of a name as load options.
  const Image red = solid(6, 4, {255, 0, 0, 255});
  const Image blue = solid(6, 4, {0, 0, 255, 255});
  save(to_vips(blue), dir / "logo.png");
  save(to_vips(red), dir / "tmp.png");
  // Saving under this name directly would have libvips read the brackets as options, so the file
  // is saved plainly and renamed. The blue logo.png beside it is a decoy: a decoder that cut off
  // "[0]" would open it and return the wrong colour.
  std::filesystem::rename(dir / "tmp.png", dir / "logo.png[0]");
  std::filesystem::copy_file(dir / "logo.png[0]", dir / "a.png[access=sequential]");
  std::filesystem::copy_file(dir / "logo.png[0]", dir / "b.png[page=1,n=2]");
  for (const char* name : {"logo.png[0]", "a.png[access=sequential]", "b.png[page=1,n=2]"}) {
    EXPECT_TRUE(same_pixels(decode_file((dir / name).string()), red)) << name;
  }
  EXPECT_TRUE(same_pixels(decode_file((dir / "logo.png").string()), blue));
  // Here too the brackets are part of the name, and the ordinary message for a missing file is
  // expected.
  EXPECT_TRUE(contains(load_error_text(dir / "missing.png[0]"), "no such file"));
}

TEST_F(ImagingDecode, LinkToAnImageOpensIt) {
  const Image red = solid(3, 3, {255, 0, 0, 255});
  save(to_vips(red), dir / "real.png");
  std::filesystem::create_symlink(dir / "real.png", dir / "link.png");
  EXPECT_TRUE(same_pixels(decode_file((dir / "link.png").string()), red));
}

// Descriptors of this process that refer to `path`.
int open_descriptors_of(const std::filesystem::path& path) {
  // Each entry of /proc/self/fd is a link to the file that the descriptor has open. The kernel
  // reports the resolved path, so `path` must be absolute and contain no links, or the count would
  // be 0 whatever is open.
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // With the error code, an entry that can no longer be read gives an empty path and counts as
    // no match, where the other overload would throw.
    if (std::filesystem::read_symlink(entry.path(), ec) == path) {
      ++n;
    }
  }
  return n;
}

TEST_F(ImagingDecode, FileIsClosedAfterDecodingOrRefusing) {
  const Image red = solid(8, 8, {255, 0, 0, 255});
  save(to_vips(red), dir / "a.png");
  save(to_vips(red).flatten(), dir / "a.jpg");
  // Half a PNG makes the decoder fail part way, so closing is checked on the path through an
  // exception too.
  std::vector<std::uint8_t> cut = read_bytes(dir / "a.png");
  cut.resize(cut.size() / 2);
  write_bytes(dir / "cut.png", cut);
  for (int i = 0; i < 3; ++i) {
    (void)decode_file((dir / "a.png").string());
    (void)decode_file((dir / "a.jpg").string());
    EXPECT_THROW((void)decode_file((dir / "cut.png").string()), LoadError);
  }
  EXPECT_EQ(open_descriptors_of(dir / "a.png"), 0);
  EXPECT_EQ(open_descriptors_of(dir / "a.jpg"), 0);
  EXPECT_EQ(open_descriptors_of(dir / "cut.png"), 0);
}

TEST_F(ImagingDecode, RefusesWhatIsNotARegularImageFile) {
  std::filesystem::create_directory(dir / "folder.png");
  // Opening a pipe for reading normally waits for a writer, and there is none here: a decoder that
  // opened it in the usual way before looking at its kind would hang this test.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0644), 0);
  // The two links point at each other, so following either never reaches a file.
  std::filesystem::create_symlink(dir / "loop-b.png", dir / "loop-a.png");
  std::filesystem::create_symlink(dir / "loop-a.png", dir / "loop-b.png");
  std::filesystem::create_symlink(dir / "gone.png", dir / "dangling.png");
  write_bytes(dir / "empty.png", {});
  const std::string text = "just some words, not a picture\n";
  write_bytes(dir / "notes.png", std::vector<std::uint8_t>(text.begin(), text.end()));

  struct BadCase {
    std::filesystem::path path;
    const char* reason;
  };
  // /dev/zero never ends, so the refusal has to come from the kind of file and not from reading
  // it. In the last row a regular file stands where a folder should be, which is a different error
  // from a missing name.
  const BadCase cases[] = {
      {dir / "missing.png", "There is no such file."},
      {dir / "dangling.png", "There is no such file."},
      {dir / "folder.png", "This is a folder, not an image file."},
      {dir / "pipe.png", "This is a named pipe, not an image file."},
      {"/dev/null", "This is a device, not an image file."},
      {"/dev/zero", "This is a device, not an image file."},
      {dir / "loop-a.png", "The path is a symbolic link that loops back on itself."},
      {dir / "empty.png", "The file is empty."},
      {dir / "notes.png", "The file is not an image in a format that can be opened."},
      {dir / "notes.png" / "x.png", "A part of the path is not a folder."},
  };
  for (const BadCase& c : cases) {
    EXPECT_EQ(load_error_text(c.path), c.reason) << c.path;
  }
}

TEST_F(ImagingDecode, UnreadableFileIsRefusedForAnOrdinaryUser) {
  // Root may read a file whatever its mode, so the refusal can only be seen from another user, and
  // switching to one takes root.
  GLIMMORA_NEEDS_ROOT();
  const Image red = solid(3, 3, {255, 0, 0, 255});
  // Others must be able to pass through the folder; otherwise the refusal would be about the
  // folder and not about the file's mode.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  save(to_vips(red), dir / "secret.png");
  std::filesystem::permissions(
      dir / "secret.png", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  save(to_vips(red), dir / "public.png");
  std::filesystem::permissions(dir / "public.png", std::filesystem::perms(0644));

  const auto secret = testing::run_as_nobody([&] { return load_error_text(dir / "secret.png"); });
  EXPECT_EQ(secret.exit_code, 0);
  EXPECT_EQ(secret.output, "The file cannot be read: permission denied.");
  // The same user can open a readable file, so the refusal above is about the mode.
  const auto readable = testing::run_as_nobody([&] {
    const int fd = ::open((dir / "public.png").c_str(), O_RDONLY);
    if (fd < 0) {
      return std::string("cannot open");
    }
    ::close(fd);
    return std::string("opened");
  });
  EXPECT_EQ(readable.output, "opened");
}

TEST_F(ImagingDecode, RefusesLoadersThatAreNotTrusted) {
  // PPM has a libvips loader marked untrusted; XPM only ImageMagick reads. librsvg reads only
  // what is plainly SVG: an XML page with an SVG inside it goes to no loader.
  const std::string ppm = "P3\n2 1\n255\n255 0 0 0 0 255\n";
  const std::string xpm =
      "/* XPM */\nstatic char *x[] = {\"2 1 2 1\", \"a c #ff0000\", \"b c #0000ff\", \"ab\"};\n";
  const std::string page =
      "<html><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\">"
      "<rect width=\"4\" height=\"4\" fill=\"red\"/></svg></html>\n";
  // The PPM is a well-formed two-pixel picture, so its refusal is about the format and not about
  // damage. The message is the same one that plain text gets in the test of irregular files.
  for (const auto& [name, body] : {std::pair{"a.ppm", ppm}, {"a.xpm", xpm}, {"a.svg", page}}) {
    write_bytes(dir / name, std::vector<std::uint8_t>(body.begin(), body.end()));
    EXPECT_EQ(load_error_text(dir / name),
              "The file is not an image in a format that can be opened.")
        << name;
  }
}

TEST_F(ImagingDecode, RefusesTruncatedAndDamagedFiles) {
  const Image soft = smooth(160, 120);
  // Random pixels hardly compress, so these files are long and mostly image data. Cutting one in
  // half or changing bytes from a third of the way in then hits the pixels and leaves the header
  // whole.
  Noise noise(5);
  const Image noisy = make_image(160, 120, [&](int, int) {
    return Rgba{noise.next(), noise.next(), noise.next(), 255};
  });
  save(to_vips(noisy), dir / "full.png");
  save(to_vips(soft).flatten(), dir / "full.jpg", "[Q=90]");
  save(to_vips(noisy).flatten(), dir / "full.webp", "[lossless]");
  save(to_vips(noisy), dir / "full.gif");
  save(to_vips(noisy), dir / "full.tif");
  write_bytes(dir / "full.bmp", bmp_bytes(noisy, false, false));
  for (const char* ext : {"png", "jpg", "webp", "gif", "tif", "bmp"}) {
    SCOPED_TRACE(ext);
    std::vector<std::uint8_t> bytes = read_bytes(dir / (std::string("full.") + ext));
    // The whole file must decode first, so that the refusal of its half can only be due to the
    // cut.
    ASSERT_EQ(decode_file((dir / (std::string("full.") + ext)).string()).width(), 160);
    const std::filesystem::path cut = dir / (std::string("cut.") + ext);
    write_bytes(cut, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    // Either word will do, since the codecs notice a missing end in different ways.
    EXPECT_TRUE(contains(load_error_text(cut), "damaged") ||
                contains(load_error_text(cut), "incomplete"))
        << load_error_text(cut);
  }
  // Damage in the compressed data that the codec can detect.
  for (const char* ext : {"png", "gif"}) {
    SCOPED_TRACE(ext);
    std::vector<std::uint8_t> bytes = read_bytes(dir / (std::string("full.") + ext));
    for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 200; ++i) {
      // XOR with a value other than zero changes every byte it touches, so all 200 differ from the
      // original.
      bytes[i] ^= 0x5a;
    }
    const std::filesystem::path bad = dir / (std::string("damaged.") + ext);
    write_bytes(bad, bytes);
    EXPECT_TRUE(contains(load_error_text(bad), "damaged")) << load_error_text(bad);
  }
  // Damage that libvips only warns about (a chunk's checksum): the warning is the detail, and a
  // message never ends in empty brackets. The last one is in the last byte of image data, before
  // its chunk's checksum and the 12-byte end chunk: the loader may deliver every row before it
  // gets there.
  const std::size_t png_size = read_bytes(dir / "full.png").size();
  // Byte 20 is in the height field, inside the header chunk. At the other end, the 12-byte end
  // chunk and the 4-byte checksum before it take the last 16 bytes, so size - 17 is the last byte
  // of image data.
  for (const std::size_t at : {std::size_t{20}, png_size / 2, png_size - 17}) {
    SCOPED_TRACE(at);
    // Read again in each round, so that the file carries one flipped bit and not those of earlier
    // rounds as well.
    std::vector<std::uint8_t> bytes = read_bytes(dir / "full.png");
    bytes[at] ^= 0x01;
    const std::filesystem::path bad = dir / "crc.png";
    write_bytes(bad, bytes);
    const std::string text = load_error_text(bad);
    EXPECT_TRUE(contains(text, "damaged")) << text;
    EXPECT_FALSE(contains(text, "()")) << text;
    // The detail stands in brackets at the end of the sentence, so this ending together with the
    // absence of "()" means that some detail was given.
    EXPECT_TRUE(text.ends_with(").")) << "no detail: " << text;
    // The same file gets the same answer every time, however far the loader reads on its own.
    for (int again = 0; again < 20; ++again) {
      ASSERT_EQ(load_error_text(bad), text) << "open " << again + 2;
    }
  }
  // A small picture whose image data the loader reads in one go: one bit in the middle of it.
  // Whether the loader got to that chunk's checksum before the last row was delivered depended
  // on timing; the answer must not.
  std::vector<std::uint8_t> bar = encode_png(fixtures::bar_image());
  bar[bar.size() / 2] ^= 0x01;
  write_bytes(dir / "bar.png", bar);
  for (int open = 1; open <= 20; ++open) {
    ASSERT_TRUE(contains(load_error_text(dir / "bar.png"), "damaged")) << "open " << open;
  }
  // A header damaged beyond recognition.
  std::vector<std::uint8_t> jpeg = read_bytes(dir / "full.jpg");
  // The first two bytes, JPEG's start marker, stay, so the file still begins like a JPEG; the 198
  // bytes after them are lost.
  std::fill(jpeg.begin() + 2, jpeg.begin() + 200, 0xff);
  write_bytes(dir / "header.jpg", jpeg);
  // Only a refusal is asked for, not a wording, because the text depends on how far the file is
  // still recognised.
  EXPECT_NE(load_error_text(dir / "header.jpg"), "(no LoadError)");
}

TEST_F(ImagingDecode, HugeDeclaredSizeIsRefusedBeforeDecoding) {
  // 60000 * 60000 is 3,600,000,000 pixels, which also does not fit a signed 32-bit number, so a
  // product taken in int would go wrong before it met the limit. As RGBA it would need 14.4 GB.
  write_bytes(dir / "huge.png", png_claiming(60000, 60000));
  // 8 bytes of signature and chunks of 25, 20 and 12 make 65, so the file's length gives no hint
  // of the size it declares.
  EXPECT_LT(read_bytes(dir / "huge.png").size(), 100u);
  EXPECT_EQ(load_error_text(dir / "huge.png"),
            "The image is too large: it declares 60000 × 60000 pixels, more than the 178,956,970 "
            "pixels that can be opened.");

  std::vector<std::uint8_t> bmp = bmp_bytes(solid(2, 2, {1, 2, 3, 255}), false, false);
  const std::uint32_t side = 20000;
  for (int i = 0; i < 4; ++i) {
    // The info header starts at 14 and opens with its own 4-byte size, so width is at 18 and
    // height at 22, both low byte first: 20000 is 0x4e20, stored as 20 4e 00 00. The 400,000,000
    // pixels declared are above the limit, while the file still holds data for four.
    bmp[18 + i] = static_cast<std::uint8_t>(side >> (8 * i));
    bmp[22 + i] = static_cast<std::uint8_t>(side >> (8 * i));
  }
  write_bytes(dir / "huge.bmp", bmp);
  EXPECT_TRUE(contains(load_error_text(dir / "huge.bmp"), "too large"));
}

}  // namespace
}  // namespace glimmora::imaging
