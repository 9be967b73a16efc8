// Prints a checksum of the pixels of every removal and every icon made from the Adwaita 512 px
// icons (over white, and as they are) and from the benchmarks' reference photo, each option pair.
// A change meant only for speed must leave the printed lines exactly as they were; the suite
// compares them with bench/removal_checksums.txt (scripts/install-deps installs the icons):
//   build/bench/glimmora_removal_checksums > bench/removal_checksums.txt   (after a change that is
//   meant to move pixels, with the reason in the commit)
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
#include "glimmora/imaging/removal_options.h"
#include "glimmora/imaging/remove_background.h"

namespace {

using glimmora::imaging::Background;
using glimmora::imaging::Box;
using glimmora::imaging::Edges;
using glimmora::imaging::IconSettings;
using glimmora::imaging::Image;
using glimmora::imaging::ImageBuffer;
using glimmora::imaging::RemovalOptions;
using glimmora::imaging::SizeMode;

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

// "all/hard" and so on.
std::string describe(RemovalOptions options) {
  return std::string(to_string(options.background)) + "/" + std::string(to_string(options.edges));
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
  if (files.empty()) {
    std::fprintf(stderr, "No icons in %s: install adwaita-icon-theme (scripts/install-deps).\n",
                 kThemeFolder);
    return 1;
  }
  std::printf("%zu icons from %s, then the reference photo; a line per option pair.\n",
              files.size(), kThemeFolder);
  std::printf(
      "An icon's line: its removal over white with tolerance 42 and with the default, the removal\n"
      "of the icon as it is (42), then icons made over white (Desktop Icon, UI Icon, Unchanged),\n"
      "each cropped by 0 and 10 %%.\n");
  for (const std::string& file : files) {
    const Image art = glimmora::imaging::decode_file(file);
    const Image input = over_white(art);
    const std::string name = std::filesystem::path(file).lexically_relative(kThemeFolder).string();
    for (const RemovalOptions& options : kOptions) {
      std::printf("%s %s %016llx %016llx %016llx", name.c_str(), describe(options).c_str(),
                  checksum(remove_background(input, 42.0, options)),
                  checksum(remove_background(input, std::nullopt, options)),
                  checksum(remove_background(art, 42.0, options)));
      for (const SizeMode mode : {SizeMode::desktop_icon, SizeMode::ui_icon, SizeMode::unchanged}) {
        for (const double crop : {0.0, 10.0}) {
          std::printf(" %016llx",
                      checksum(make_icon(input, IconSettings{crop, mode, 42.0, options})));
        }
      }
      std::printf("\n");
    }
  }
  std::printf(
      "The photo's line: its removal, that of the photo cut by a tenth on each side, then icons\n"
      "(Desktop Icon, Tooltip Icon, Unchanged), each cropped by 0 and 10 %%.\n");
  const Image& photo = glimmora::bench::reference_photo();
  const int side = photo.width();
  const Image cropped = photo.view(Box{side / 10, side / 10, side - side / 10, side - side / 10});
  for (const RemovalOptions& options : kOptions) {
    std::printf("photo %s %016llx %016llx", describe(options).c_str(),
                checksum(remove_background(photo, 42.0, options)),
                checksum(remove_background(cropped, 42.0, options)));
    for (const SizeMode mode :
         {SizeMode::desktop_icon, SizeMode::tooltip_icon, SizeMode::unchanged}) {
      for (const double crop : {0.0, 10.0}) {
        std::printf(" %016llx",
                    checksum(make_icon(photo, IconSettings{crop, mode, 42.0, options})));
      }
    }
    std::printf("\n");
  }
  return 0;
}
