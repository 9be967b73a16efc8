// Prints a checksum of the pixels of every removal and every icon made from the Adwaita 512 px
// icons (over white, and as they are) and from the benchmarks' reference photo, each option pair.
// A change meant only for speed must leave the printed lines exactly as they were:
//   build/bench/glimmora_removal_checksums > before.txt   (then again after, and compare)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/reference_photo.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/remove_background.h"

namespace {

using glimmora::imaging::Background;
using glimmora::imaging::Box;
using glimmora::imaging::Edges;
using glimmora::imaging::IconSettings;
using glimmora::imaging::Image;
using glimmora::imaging::ImageBuffer;
using glimmora::imaging::RemovalOptions;

constexpr const char* kThemeFolder = "/usr/share/icons/Adwaita/512x512";
const RemovalOptions kOptions[] = {{Background::all, Edges::hard},
                                   {Background::border, Edges::hard},
                                   {Background::all, Edges::smooth},
                                   {Background::border, Edges::smooth}};

// FNV-1a over the size and the pixels row by row.
unsigned long long checksum(const Image& img) {
  std::uint64_t h = 1469598103934665603u;
  auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 1099511628211u; };
  for (const int v : {img.width(), img.height()}) {
    for (int i = 0; i < 4; ++i) {
      mix(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  }
  for (int y = 0; y < img.height(); ++y) {
    const std::uint8_t* row = img.row(y);
    for (int x = 0; x < img.width() * 4; ++x) {
      mix(row[x]);
    }
  }
  return h;
}

Image over_white(const Image& art) {
  ImageBuffer out(art.width(), art.height());
  for (int y = 0; y < art.height(); ++y) {
    for (int x = 0; x < art.width(); ++x) {
      const std::uint8_t* p = art.pixel(x, y);
      std::uint8_t* o = out.row(y) + static_cast<std::size_t>(x) * 4;
      const double a = p[3] / 255.0;
      for (int c = 0; c < 3; ++c) {
        o[c] = static_cast<std::uint8_t>(std::lround(p[c] * a + 255.0 * (1.0 - a)));
      }
      o[3] = 255;
    }
  }
  return std::move(out).finish();
}

}  // namespace

int main(int, char** argv) {
  using glimmora::imaging::make_icon;
  using glimmora::imaging::remove_background;
  glimmora::imaging::init_imaging(argv[0]);
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& folder : std::filesystem::directory_iterator(kThemeFolder, error)) {
    for (const auto& file : std::filesystem::directory_iterator(folder.path(), error)) {
      if (file.path().extension() == ".png") {
        files.push_back(file.path().string());
      }
    }
  }
  std::sort(files.begin(), files.end());
  std::printf("%zu icons\n", files.size());
  for (const std::string& file : files) {
    const Image art = glimmora::imaging::decode_file(file);
    const Image input = over_white(art);
    for (int o = 0; o < 4; ++o) {
      std::printf("%s o%d %016llx %016llx %016llx", file.c_str(), o,
                  checksum(remove_background(input, 42.0, kOptions[o])),
                  checksum(remove_background(input, std::nullopt, kOptions[o])),
                  checksum(remove_background(art, 42.0, kOptions[o])));
      for (const char* mode : {"Desktop Icon", "UI Icon", "Unchanged"}) {
        for (const double crop : {0.0, 10.0}) {
          std::printf(" %016llx",
                      checksum(make_icon(input, IconSettings{crop, mode, 42.0, kOptions[o]})));
        }
      }
      std::printf("\n");
    }
  }
  const Image& photo = glimmora::bench::reference_photo();
  const int side = photo.width();
  const Image cropped = photo.view(Box{side / 10, side / 10, side - side / 10, side - side / 10});
  for (int o = 0; o < 4; ++o) {
    std::printf("photo o%d %016llx %016llx", o,
                checksum(remove_background(photo, 42.0, kOptions[o])),
                checksum(remove_background(cropped, 42.0, kOptions[o])));
    for (const char* mode : {"Desktop Icon", "Tooltip Icon", "Unchanged"}) {
      for (const double crop : {0.0, 10.0}) {
        std::printf(" %016llx",
                    checksum(make_icon(photo, IconSettings{crop, mode, 42.0, kOptions[o]})));
      }
    }
    std::printf("\n");
  }
  return 0;
}
