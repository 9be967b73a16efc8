// glimmora_quality: how close icons made from artwork on white come to the artwork itself.
//
//   glimmora_quality [--per-image] [PNG...]
//
// Each picture with a real alpha channel is the truth; the input is the truth laid over opaque
// white. For every removal setting the input goes through the white removal (full size) and the
// icon pipeline (Desktop Icon, 256 x 256), and is compared with the truth:
// - holes: share of the truth's pixels with alpha >= 250 that come out with alpha < 128;
// - visible error: mean absolute RGB difference, output against truth, both laid over dark
//   (32, 32, 40) and over mid grey (128, 128, 128), the larger of the two; at full size and at
//   256 px (the truth trimmed and fitted by the same fit);
// - fringe: over the truth's edge pixels (0 < alpha < 255), mean luminance of the output over
//   dark minus the truth's over dark (positive: a light halo).
// Without files it reads a fixed set of 40 icons of the Adwaita icon theme (Debian package
// adwaita-icon-theme, 512 x 512 PNGs).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/remove_background.h"
#include "glimmora/imaging/white_removal.h"

namespace {

using glimmora::imaging::Background;
using glimmora::imaging::Edges;
using glimmora::imaging::Image;
using glimmora::imaging::ImageBuffer;
using glimmora::imaging::RemovalOptions;

constexpr const char* kThemeFolder = "/usr/share/icons/Adwaita/512x512/";
constexpr const char* kDefaultSet[] = {
    "devices/audio-headphones.png",
    "devices/camera-web.png",
    "devices/computer.png",
    "devices/drive-harddisk.png",
    "devices/drive-optical.png",
    "devices/input-gaming.png",
    "devices/input-keyboard.png",
    "devices/input-mouse.png",
    "devices/media-floppy.png",
    "devices/media-optical.png",
    "devices/phone.png",
    "devices/printer.png",
    "devices/scanner.png",
    "devices/video-display.png",
    "devices/ebook-reader.png",
    "mimetypes/application-x-addon.png",
    "mimetypes/application-x-executable.png",
    "mimetypes/audio-x-generic.png",
    "mimetypes/font-x-generic.png",
    "mimetypes/image-x-generic.png",
    "mimetypes/package-x-generic.png",
    "mimetypes/text-html.png",
    "mimetypes/text-x-generic.png",
    "mimetypes/text-x-script.png",
    "mimetypes/video-x-generic.png",
    "mimetypes/x-office-address-book.png",
    "mimetypes/x-office-document.png",
    "mimetypes/x-office-drawing.png",
    "mimetypes/x-office-presentation.png",
    "mimetypes/x-office-spreadsheet.png",
    "places/folder.png",
    "places/folder-documents.png",
    "places/folder-music.png",
    "places/folder-remote.png",
    "places/network-server.png",
    "places/network-workgroup.png",
    "places/user-bookmarks.png",
    "places/user-desktop.png",
    "places/user-home.png",
    "status/avatar-default.png",
};

struct Setting {
  const char* name;
  RemovalOptions options;
};
const Setting kSettings[] = {
    {"both off (today)", {Background::all, Edges::hard}},
    {"Keep inner white", {Background::border, Edges::hard}},
    {"Smooth edges", {Background::all, Edges::smooth}},
    {"both on", {Background::border, Edges::smooth}},
};

constexpr double kTolerance = 42.0;
constexpr std::array<double, 3> kDark{32, 32, 40};
constexpr std::array<double, 3> kGrey{128, 128, 128};

struct Scores {
  double holes = 0.0;
  double error_full = 0.0;
  double error_256 = 0.0;
  double fringe = 0.0;
};

double over(const std::uint8_t* px, int channel, const std::array<double, 3>& bg) {
  const double a = px[3] / 255.0;
  return px[channel] * a + bg[channel] * (1.0 - a);
}

double luminance_over(const std::uint8_t* px, const std::array<double, 3>& bg) {
  return 0.299 * over(px, 0, bg) + 0.587 * over(px, 1, bg) + 0.114 * over(px, 2, bg);
}

Image over_white(const Image& truth) {
  ImageBuffer out(truth.width(), truth.height());
  for (int y = 0; y < truth.height(); ++y) {
    for (int x = 0; x < truth.width(); ++x) {
      const std::uint8_t* p = truth.pixel(x, y);
      std::uint8_t* o = out.row(y) + static_cast<std::size_t>(x) * 4;
      for (int c = 0; c < 3; ++c) {
        o[c] = static_cast<std::uint8_t>(std::lround(over(p, c, {255, 255, 255})));
      }
      o[3] = 255;
    }
  }
  return std::move(out).finish();
}

// The larger of the mean absolute RGB differences over dark and over mid grey.
double visible_error(const Image& out, const Image& truth) {
  double worst = 0.0;
  for (const auto& bg : {kDark, kGrey}) {
    double sum = 0.0;
    for (int y = 0; y < truth.height(); ++y) {
      for (int x = 0; x < truth.width(); ++x) {
        for (int c = 0; c < 3; ++c) {
          sum += std::abs(over(out.pixel(x, y), c, bg) - over(truth.pixel(x, y), c, bg));
        }
      }
    }
    worst = std::max(worst, sum / (3.0 * truth.width() * truth.height()));
  }
  return worst;
}

Scores measure(const Image& truth, const Image& input, const Image& truth_256,
               RemovalOptions options) {
  Scores s;
  const Image out = glimmora::imaging::remove_background(input, kTolerance, options);
  long solid = 0;
  long holes = 0;
  long edge = 0;
  double fringe = 0.0;
  for (int y = 0; y < truth.height(); ++y) {
    for (int x = 0; x < truth.width(); ++x) {
      const std::uint8_t* t = truth.pixel(x, y);
      const std::uint8_t* o = out.pixel(x, y);
      if (t[3] >= 250) {
        ++solid;
        holes += o[3] < 128 ? 1 : 0;
      }
      if (t[3] > 0 && t[3] < 255) {
        ++edge;
        fringe += luminance_over(o, kDark) - luminance_over(t, kDark);
      }
    }
  }
  s.holes = solid > 0 ? static_cast<double>(holes) / solid : 0.0;
  s.fringe = edge > 0 ? fringe / edge : 0.0;
  s.error_full = visible_error(out, truth);
  const Image icon =
      glimmora::imaging::make_icon(input, {0.0, "Desktop Icon", kTolerance, options});
  s.error_256 = visible_error(icon, truth_256);
  return s;
}

double median(std::vector<double> v) {
  if (v.empty()) {
    return 0.0;
  }
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  bool per_image = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--per-image") == 0) {
      per_image = true;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: glimmora_quality [--per-image] [PNG...]\n");
      return 0;
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    for (const char* name : kDefaultSet) {
      files.push_back(std::string(kThemeFolder) + name);
    }
  }
  glimmora::imaging::init_imaging(argv[0]);

  std::vector<std::vector<Scores>> scores(std::size(kSettings));
  std::vector<double> seconds(std::size(kSettings), 0.0);
  for (const std::string& file : files) {
    Image truth;
    try {
      truth = glimmora::imaging::decode_file(file);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "glimmora_quality: cannot open %s: %s\n", file.c_str(), e.what());
      return 1;
    }
    const Image input = over_white(truth);
    const Image truth_256 =
        glimmora::imaging::fit_and_pad(glimmora::imaging::trim_to_content(truth), {256, 256});
    for (std::size_t s = 0; s < std::size(kSettings); ++s) {
      const auto start = std::chrono::steady_clock::now();
      const Scores sc = measure(truth, input, truth_256, kSettings[s].options);
      seconds[s] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      scores[s].push_back(sc);
      if (per_image) {
        std::printf("%-22s %-45s holes %6.2f%%  error %6.2f  @256 %6.2f  fringe %+7.2f\n",
                    kSettings[s].name, file.c_str(), 100.0 * sc.holes, sc.error_full, sc.error_256,
                    sc.fringe);
      }
    }
  }

  std::printf("%zu images, tolerance %.0f\n", files.size(), kTolerance);
  std::printf("%-18s %14s %14s %14s %14s %10s\n", "setting", "holes > 1 %", "error full",
              "error 256", "fringe", "seconds");
  for (std::size_t s = 0; s < std::size(kSettings); ++s) {
    std::vector<double> full;
    std::vector<double> fitted;
    std::vector<double> fringe;
    int holed = 0;
    for (const Scores& sc : scores[s]) {
      holed += sc.holes > 0.01 ? 1 : 0;
      full.push_back(sc.error_full);
      fitted.push_back(sc.error_256);
      fringe.push_back(sc.fringe);
    }
    std::printf("%-18s %11d/%zu %14.2f %14.2f %+14.2f %10.2f\n", kSettings[s].name, holed,
                scores[s].size(), median(full), median(fitted), median(fringe), seconds[s]);
  }
  return 0;
}
