// Writes the fuzz target's seed corpus: one small file of each format Glimmora opens, made here
// from generated pictures. Usage: fuzz_make_seeds FOLDER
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
  return 0;
}
