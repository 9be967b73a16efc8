// Writes the fuzz target's seed corpus: one small file of each format Glimmora opens, made here
// from generated pictures. Usage: fuzz_make_seeds FOLDER
#include <zlib.h>
#include <vips/vips8>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "tests/support/fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
    return 2;
  }
  namespace fs = std::filesystem;
  using glimmora::imaging::Image;
  glimmora::imaging::init_imaging(argv[0]);
  const fs::path folder = argv[1];
  fs::create_directories(folder);
  const Image gradient = glimmora::fixtures::gradient_image(16, 12, 200);
  const Image bar = glimmora::fixtures::bar_image(24, 8);
  glimmora::write_file_atomically(folder / "gradient.png", glimmora::imaging::encode_png(gradient));
  glimmora::write_file_atomically(folder / "bar.png", glimmora::imaging::encode_png(bar));

  // The other formats through libvips' own savers, from the PNG just written.
  const std::vector<unsigned char> png = glimmora::imaging::encode_png(gradient);
  const vips::VImage img = vips::VImage::new_from_buffer(png.data(), png.size(), "");
  // HEIC comes from the fixtures: its encoder here is not leak-free.
  const char* const savers[] = {".jpg", ".webp", ".gif", ".tif", ".avif"};
  for (const char* suffix : savers) {
    try {
      img.write_to_file((folder / (std::string("gradient") + suffix)).c_str());
    } catch (const vips::VError&) {
      vips_error_clear();  // this libvips cannot write it: one seed fewer
    }
  }
  fs::copy_file(GLIMMORA_SOURCE_DIR "/tests/fixtures/quadrants.heic", folder / "quadrants.heic",
                fs::copy_options::overwrite_existing);
  // A 24-bit BMP (bottom-up rows padded to 4 bytes), which Glimmora opens through its own header
  // check.
  const int w = gradient.width();
  const int h = gradient.height();
  const int row_bytes = (w * 3 + 3) / 4 * 4;
  std::vector<unsigned char> bmp;
  const auto put = [&bmp](unsigned value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      bmp.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
  };
  bmp.push_back('B');
  bmp.push_back('M');
  put(54 + row_bytes * h, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(w, 4);
  put(h, 4);
  put(1, 2);
  put(24, 2);
  for (int i = 0; i < 6; ++i) {
    put(0, 4);
  }
  for (int y = h - 1; y >= 0; --y) {
    const unsigned char* p = gradient.row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      bmp.insert(bmp.end(), {p[2], p[1], p[0]});
    }
    bmp.resize(bmp.size() + (row_bytes - w * 3), 0);
  }
  glimmora::write_file_atomically(folder / "gradient.bmp", bmp);

  // SVG documents: shapes, a gradient, text, a <use>, an image reference and an entity, plain
  // and gzip-compressed, so that mutations reach librsvg's parser and renderer.
  const std::string svg =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY c \"#c01020\">]>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"48\" height=\"32\" viewBox=\"0 0 48 32\">"
      "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"&c;\"/>"
      "<stop offset=\"1\" stop-color=\"#2040ff\" stop-opacity=\"0.5\"/></linearGradient>"
      "<path id=\"p\" d=\"M4 4h10v10z\"/></defs>"
      "<rect width=\"48\" height=\"32\" fill=\"white\"/>"
      "<circle cx=\"24\" cy=\"16\" r=\"12\" fill=\"url(#g)\" stroke=\"black\"/>"
      "<use xlink:href=\"#p\" x=\"30\"/><text x=\"2\" y=\"30\" font-size=\"6\">Gl</text>"
      "<image xlink:href=\"gradient.png\" width=\"8\" height=\"8\"/></svg>\n";
  glimmora::write_file_atomically(folder / "shapes.svg",
                                  std::vector<unsigned char>(svg.begin(), svg.end()));
  std::vector<unsigned char> packed(compressBound(svg.size()) + 32);
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(svg.data()));
  z.avail_in = static_cast<uInt>(svg.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  glimmora::write_file_atomically(folder / "shapes.svgz", packed);
  return 0;
}
