// glimmora_quality: how close icons made from artwork on white come to the artwork itself.
//
//   glimmora_quality [--per-image] [--openings] [PNG...]
//   glimmora_quality [--per-image] --photos [--setting WHERE,EDGES]... [--save DIR]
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
//
// --openings reads a second set instead: artwork with openings from the Open Clip Art Library
// (Debian package openclipart-png, installed by scripts/install-deps bench): in path order,
// the first kOpeningsSetSize PNGs of its logos, shapes, signs and decorations, at most
// kLargestSide on a side, whose transparency encloses at least one opening (a transparent region
// that touches no side, of at least 0.2 % of the picture), as counters of letters, rings and
// frames do.
//
// --photos measures photographs on white instead (see "The photographs" below).
//
// A last row, "user who knows", has Smooth edges on and plays a user who knows the artwork: for
// each mode (Keep inner white on and off) it lists the enclosed white regions of the input (the
// near-white regions the removal's rule grows that touch no side of the picture, of at least
// kLeastClickedRegion pixels) that the mode gets wrong, by the truth: one whose pixels are mostly
// transparent in the truth should be removed, one mostly opaque kept, and clicks each of them
// once, as a removal choice at the region's first pixel. Of the two modes it takes the one that
// does not leave holes (over 1 % of the artwork's opaque pixels: its own white lost with the
// background, which no click wins back) when the other does, else the one with fewer clicks (Keep
// inner white on a tie). Its clicks per image are reported (median,
// largest).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/png.h"
#include "glimmora/imaging/removal_choices.h"
#include "glimmora/imaging/remove_background.h"
#include "glimmora/imaging/resample.h"
#include "glimmora/imaging/white_removal.h"
#include "tests/support/photo_scenes.h"

namespace {

using glimmora::imaging::Background;
using glimmora::imaging::ChoiceVerb;
using glimmora::imaging::Edges;
using glimmora::imaging::Image;
using glimmora::imaging::ImageBuffer;
using glimmora::imaging::RemovalChoice;
using glimmora::imaging::RemovalOptions;
using glimmora::imaging::SizeMode;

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

constexpr const char* kClipArtFolder = "/usr/share/openclipart/png/";
constexpr const char* kClipArtSubfolders[] = {"decorations", "logos", "shapes",
                                              "signs_and_symbols"};
constexpr std::size_t kOpeningsSetSize = 36;
constexpr int kLargestSide = 1600;

// Whether the transparent pixels of `truth` (alpha < 128) enclose a region that touches no side
// and holds at least 0.2 % of the picture. Not inlined: GCC 12 inlined into openings_set warns
// falsely of freeing a pointer not from the heap.
[[gnu::noinline]] bool has_opening(const Image& truth) {
  const int w = truth.width();
  const int h = truth.height();
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(w) * h, 0);
  std::vector<std::size_t> stack;
  const long least = static_cast<long>(w) * h / 500;
  for (std::size_t start = 0; start < seen.size(); ++start) {
    const int sx = static_cast<int>(start % w);
    const int sy = static_cast<int>(start / w);
    if (seen[start] != 0 || truth.pixel(sx, sy)[3] >= 128) {
      continue;
    }
    seen[start] = 1;
    stack.push_back(start);
    long size = 0;
    bool touches_side = false;
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      ++size;
      const int x = static_cast<int>(i % w);
      const int y = static_cast<int>(i / w);
      touches_side = touches_side || x == 0 || y == 0 || x == w - 1 || y == h - 1;
      const int nx[] = {x - 1, x + 1, x, x};
      const int ny[] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) {
          continue;
        }
        const std::size_t n = static_cast<std::size_t>(ny[k]) * w + nx[k];
        if (seen[n] == 0 && truth.pixel(nx[k], ny[k])[3] < 128) {
          seen[n] = 1;
          stack.push_back(n);
        }
      }
    }
    if (!touches_side && size >= least) {
      return true;
    }
  }
  return false;
}

// The openings set (see the top of this file).
std::vector<std::string> openings_set() {
  std::vector<std::string> candidates;
  for (const char* sub : kClipArtSubfolders) {
    const std::filesystem::path folder = std::filesystem::path(kClipArtFolder) / sub;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
      if (entry.is_regular_file() && entry.path().extension() == ".png") {
        candidates.push_back(entry.path().string());
      }
    }
  }
  std::sort(candidates.begin(), candidates.end());
  std::vector<std::string> chosen;
  for (const std::string& file : candidates) {
    if (chosen.size() == kOpeningsSetSize) {
      break;
    }
    try {
      const Image truth = glimmora::imaging::decode_file(file);
      if (std::max(truth.width(), truth.height()) <= kLargestSide && has_opening(truth)) {
        chosen.push_back(file);
      }
    } catch (const std::exception&) {
      // not a picture the decoder reads: not part of the set
    }
  }
  return chosen;
}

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
// Smaller enclosed regions are specks a user would not click at 512 px.
constexpr long kLeastClickedRegion = 20;
constexpr std::array<double, 3> kDark{32, 32, 40};
constexpr std::array<double, 3> kGrey{128, 128, 128};

struct Scores {
  double holes = 0.0;
  double error_full = 0.0;
  double error_256 = 0.0;
  double fringe = 0.0;
  // How far each side of the output's content box lies outside the truth's (left, top, right,
  // bottom; negative: inside), at full size.
  std::array<int, 4> box_grown{};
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

// `icon`, when given, receives the Desktop Icon made.
Scores measure(const Image& truth, const Image& input, const Image& truth_256,
               RemovalOptions options, Image* icon_out = nullptr) {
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
  const std::optional<glimmora::imaging::Box> out_box = glimmora::imaging::content_box(out);
  const std::optional<glimmora::imaging::Box> truth_box = glimmora::imaging::content_box(truth);
  if (out_box && truth_box) {
    s.box_grown = {truth_box->left - out_box->left, truth_box->top - out_box->top,
                   out_box->right - truth_box->right, out_box->bottom - truth_box->bottom};
  }
  const Image icon =
      glimmora::imaging::make_icon(input, {0.0, SizeMode::desktop_icon, kTolerance, options});
  s.error_256 = visible_error(icon, truth_256);
  if (icon_out != nullptr) {
    *icon_out = icon;
  }
  return s;
}

// The choices a user who knows the artwork makes in `background` mode: one click on each
// enclosed white region of `input` that the mode decides against the truth.
std::vector<RemovalChoice> clicks_needed(const Image& truth, const Image& input,
                                         Background background) {
  const int w = input.width();
  const int h = input.height();
  const glimmora::imaging::RegionRule rule = glimmora::imaging::region_rule(
      kTolerance, background, glimmora::imaging::estimate_background(input));
  glimmora::imaging::RegionFinder finder(input, rule);
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(w) * h, 0);
  std::vector<RemovalChoice> choices;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (seen[static_cast<std::size_t>(y) * w + x] != 0 || !rule.near_white(input.pixel(x, y))) {
        continue;
      }
      bool touches_side = false;
      long pixels = 0;
      long transparent = 0;
      for (const glimmora::imaging::RegionRun& run : finder.find(x, y)) {
        touches_side =
            touches_side || run.y == 0 || run.y == h - 1 || run.left == 0 || run.right == w;
        for (int i = run.left; i < run.right; ++i) {
          seen[static_cast<std::size_t>(run.y) * w + i] = 1;
          if (rule.near_white(input.pixel(i, run.y))) {
            ++pixels;
            transparent += truth.pixel(i, run.y)[3] < 128 ? 1 : 0;
          }
        }
      }
      // A region on a side is the background itself, which a click would change all of.
      if (touches_side || pixels < kLeastClickedRegion) {
        continue;
      }
      // Keep inner white keeps an enclosed region; the global removal removes it.
      const bool removed = background == Background::all;
      const bool should_remove = 2 * transparent > pixels;
      if (removed != should_remove) {
        choices.push_back({x, y, should_remove ? ChoiceVerb::remove : ChoiceVerb::keep});
      }
    }
  }
  return choices;
}

double median(std::vector<double> v) {
  if (v.empty()) {
    return 0.0;
  }
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// The photographs: photographs of real things cut out with alpha, from Tux Paint's stamps
// (Debian package tuxpaint-stamps-default, installed by scripts/install-deps bench): animals
// (white ones among them: a goose, an owl, a pelican, a white cow, a sheep, a white peahen), fruit
// and vegetables, things of the house, vehicles. Each is scaled so that its larger side is
// kPhotoSide (Lanczos3; the smallest grow by at most 2.5 times) and laid on paper in every way of
// kPhotoLayings (tests/support/photo_scenes.h): white, off-white (245) and unevenly lit paper (250
// at the corners brightening to 255 in the middle), without a shadow, with a soft drop shadow and
// with a contact shadow, with sensor noise (1.5 levels), through JPEG at qualities 80 and 95,
// decoded again. The truth is the cut-out alone at its place; its icon is the cut-out trimmed and
// fitted the same way. Seeded: every run lays the same pixels. --save DIR writes each laid
// picture (NAME-PAPER-SHADOW-qQUALITY.png, as decoded from its JPEG), the cut-out at its place
// in it (…-cutout.png), each setting's icon of it and the truth's icon (NAME-truth.png) there,
// to look at or to give to glimmora-cli.
constexpr const char* kStampFolder = "/usr/share/tuxpaint/stamps/";
constexpr const char* kPhotoSet[] = {
    "animals/birds/albino_peahen.png",
    "animals/birds/crow.png",
    "animals/birds/gander.png",
    "animals/birds/owl.png",
    "animals/birds/pelican.png",
    "animals/birds/penguin.png",
    "animals/birds/pigeon.png",
    "animals/birds/rooster.png",
    "animals/birds/seagull.png",
    "animals/fish/lobster.png",
    "animals/insects/grasshopper.png",
    "animals/mammals/aquatic/dolphin.png",
    "animals/mammals/aquatic/otter.png",
    "animals/mammals/apes/gorilla.png",
    "animals/mammals/bears/european-bear.png",
    "animals/mammals/bovines/cow_white.png",
    "animals/mammals/bovines/sheep.png",
    "animals/mammals/camel/camel.png",
    "animals/mammals/cats/tiger.png",
    "animals/mammals/deer/deer.png",
    "clothes/hats/tophat.png",
    "clothes/t_sock.png",
    "food/fruit/Apricot_whole.png",
    "food/fruit/Cherry_Stella.png",
    "food/fruit/Strawberry2.png",
    "food/fruit/avocado.png",
    "food/fruit/kiwi.png",
    "food/fruit/orange_seville.png",
    "food/spices/ginger.png",
    "food/vegetables/corn.png",
    "household/Lightbulb.png",
    "household/home_compost_bin.png",
    "household/toilet.png",
    "household/tools/toolbox.png",
    "plants/flowers/daffodil.png",
    "plants/mushrooms/cep.png",
    "town/monuments/inukshuk-photo.png",
    "vehicles/auto/sedan.png",
    "vehicles/emergency/firetruck.png",
    "vehicles/garbagetruck.png",
};
constexpr int kPhotoSide = 360;

using glimmora::fixtures::Laying;
using glimmora::fixtures::Paper;
using glimmora::fixtures::Shadow;

struct PhotoLaying {
  const char* paper_name;
  Paper paper;
  Shadow shadow;
  int quality;
};

std::vector<PhotoLaying> photo_layings() {
  const std::pair<const char*, Paper> papers[] = {{"white", glimmora::fixtures::kWhitePaper},
                                                  {"off-white", glimmora::fixtures::kOffWhitePaper},
                                                  {"lit", glimmora::fixtures::kLitPaper}};
  std::vector<PhotoLaying> layings;
  for (const auto& [name, paper] : papers) {
    for (const Shadow shadow : {Shadow::none, Shadow::drop, Shadow::contact}) {
      for (const int quality : {80, 95}) {
        layings.push_back({name, paper, shadow, quality});
      }
    }
  }
  return layings;
}

const char* shadow_name(Shadow shadow) {
  switch (shadow) {
    case Shadow::drop:
      return "drop";
    case Shadow::contact:
      return "contact";
    case Shadow::none:
      break;
  }
  return "none";
}

// The settings the photographs are made with, one row each, as `--setting` reads them:
// WHERE,EDGES with glimmora-cli's names (all or border, hard or smooth).
// A third word says what becomes of shadows (keep or remove).
constexpr const char* kPhotoSettings[] = {
    "all,hard",              // the defaults
    "border,smooth",         // Keep inner white + Smooth edges
    "border,smooth,remove",  // the same, and Remove shadows
};

struct NamedSetting {
  std::string name;
  RemovalOptions options;
};

// "WHERE,EDGES[,SHADOWS]" as removal options; none when a word is not one of the names.
std::optional<NamedSetting> parse_setting(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    words.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  if (words.size() < 2 || words.size() > 3) {
    return std::nullopt;
  }
  const std::optional<Background> where = glimmora::imaging::background_from_string(words[0]);
  const std::optional<Edges> edges = glimmora::imaging::edges_from_string(words[1]);
  if (!where || !edges) {
    return std::nullopt;
  }
  NamedSetting setting{text, RemovalOptions{*where, *edges}};
  if (words.size() == 3) {
    const std::optional<glimmora::imaging::Shadows> shadows =
        glimmora::imaging::shadows_from_string(words[2]);
    if (!shadows) {
      return std::nullopt;
    }
    setting.options.shadows = *shadows;
  }
  return setting;
}

void write_png(const std::string& path, const Image& img) {
  const std::vector<std::uint8_t> bytes = glimmora::imaging::encode_png(img);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

struct PhotoScores {
  std::size_t laying = 0;
  Scores scores;
};

// Lays every photograph in every way and measures each setting on each; prints the medians.
// With `save` not empty, writes each laid picture and each setting's icon of it there as PNG.
int run_photos(const std::vector<NamedSetting>& settings, bool per_image,
               const std::filesystem::path& save) {
  const std::vector<PhotoLaying> layings = photo_layings();
  std::vector<std::vector<PhotoScores>> results(settings.size());
  std::vector<double> seconds(settings.size(), 0.0);
  double laying_seconds = 0.0;
  std::uint64_t seed = 1;
  for (const char* name : kPhotoSet) {
    const std::string file = std::string(kStampFolder) + name;
    Image cutout;
    try {
      cutout = glimmora::imaging::decode_file(file);
    } catch (const std::exception& e) {
      std::fprintf(stderr,
                   "glimmora_quality: cannot open %s: %s (scripts/install-deps bench installs the "
                   "photographs)\n",
                   file.c_str(), e.what());
      return 1;
    }
    const glimmora::imaging::Size scaled =
        glimmora::imaging::fitted_size(cutout.width(), cutout.height(), {kPhotoSide, kPhotoSide});
    cutout = glimmora::imaging::resize_lanczos(cutout, scaled.width, scaled.height);
    const Image truth_256 =
        glimmora::imaging::fit_and_pad(glimmora::imaging::trim_to_content(cutout), {256, 256});
    if (!save.empty()) {
      write_png((save / (std::filesystem::path(name).stem().string() + "-truth.png")).string(),
                truth_256);
    }
    for (std::size_t l = 0; l < layings.size(); ++l) {
      const auto start = std::chrono::steady_clock::now();
      Laying laying;
      laying.paper = layings[l].paper;
      laying.shadow = layings[l].shadow;
      laying.jpeg_quality = layings[l].quality;
      laying.seed = seed++;
      const glimmora::fixtures::PhotoScene scene = glimmora::fixtures::lay_on_paper(cutout, laying);
      laying_seconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::string saved_name;
      if (!save.empty()) {
        saved_name = (save / (std::filesystem::path(name).stem().string() + "-" +
                              layings[l].paper_name + "-" + shadow_name(layings[l].shadow) + "-q" +
                              std::to_string(layings[l].quality)))
                         .string();
        write_png(saved_name + ".png", scene.picture);
        write_png(saved_name + "-cutout.png", scene.truth);
      }
      for (std::size_t s = 0; s < settings.size(); ++s) {
        const auto made = std::chrono::steady_clock::now();
        Image icon;
        const Scores sc =
            measure(scene.truth, scene.picture, truth_256, settings[s].options, &icon);
        if (!save.empty()) {
          std::string setting_name = settings[s].name;
          std::replace(setting_name.begin(), setting_name.end(), ',', '-');
          write_png(saved_name + "-" + setting_name + ".png", icon);
        }
        seconds[s] +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count();
        results[s].push_back({l, sc});
        if (per_image) {
          std::printf(
              "%-16s %-38s %-9s %-7s q%d  holes %6.2f%%  error %6.2f  @256 %6.2f  box %d %d %d "
              "%d\n",
              settings[s].name.c_str(), name, layings[l].paper_name, shadow_name(layings[l].shadow),
              layings[l].quality, 100.0 * sc.holes, sc.error_full, sc.error_256, sc.box_grown[0],
              sc.box_grown[1], sc.box_grown[2], sc.box_grown[3]);
        }
      }
    }
  }

  std::printf(
      "%zu photographs (tuxpaint-stamps-default) at %d px, %zu layings each (paper white, "
      "off-white, lit; shadow none, drop, contact; JPEG 80, 95), tolerance %.0f; laying took %.1f "
      "s\n",
      std::size(kPhotoSet), kPhotoSide, layings.size(), kTolerance, laying_seconds);
  std::printf(
      "median visible error at 256 px; holes: inputs with holes over 1 %%, and of the %zu "
      "photographs laid one way, how many have them (median over the ways)\n",
      std::size(kPhotoSet));
  std::printf("%-16s %9s %9s %9s %9s %12s %12s %9s %9s %9s\n", "setting", "no shadow", "shadow",
              "drop", "contact", "holes none", "holes shadow", "one way", "one way", "seconds");
  std::printf("%-16s %9s %9s %9s %9s %12s %12s %9s %9s\n", "", "", "", "", "", "", "", "none",
              "shadow");
  for (std::size_t s = 0; s < settings.size(); ++s) {
    std::vector<double> none;
    std::vector<double> shadowed;
    std::vector<double> drop;
    std::vector<double> contact;
    int holed_none = 0;
    int holed_shadow = 0;
    std::vector<double> holed_per_laying(layings.size(), 0.0);
    for (const PhotoScores& r : results[s]) {
      holed_per_laying[r.laying] += r.scores.holes > 0.01 ? 1.0 : 0.0;
      const Shadow shadow = layings[r.laying].shadow;
      const bool holed = r.scores.holes > 0.01;
      (shadow == Shadow::none ? none : shadowed).push_back(r.scores.error_256);
      (shadow == Shadow::none ? holed_none : holed_shadow) += holed ? 1 : 0;
      if (shadow == Shadow::drop) {
        drop.push_back(r.scores.error_256);
      } else if (shadow == Shadow::contact) {
        contact.push_back(r.scores.error_256);
      }
    }
    std::vector<double> holed_none_way;
    std::vector<double> holed_shadow_way;
    for (std::size_t l = 0; l < layings.size(); ++l) {
      (layings[l].shadow == Shadow::none ? holed_none_way : holed_shadow_way)
          .push_back(holed_per_laying[l]);
    }
    std::printf("%-16s %9.2f %9.2f %9.2f %9.2f %8d/%zu %8d/%zu %9.1f %9.1f %9.1f\n",
                settings[s].name.c_str(), median(none), median(shadowed), median(drop),
                median(contact), holed_none, none.size(), holed_shadow, shadowed.size(),
                median(holed_none_way), median(holed_shadow_way), seconds[s]);
  }
  // The same medians apart by paper and by JPEG quality, to tell what the paper's light or the
  // encoder's noise does.
  std::printf("\nby paper and quality: median error at 256 px, no shadow / shadow\n");
  std::printf("%-16s", "setting");
  for (const char* paper : {"white", "off-white", "lit"}) {
    std::printf(" %15s", paper);
  }
  for (const int quality : {80, 95}) {
    std::printf("  %13s%d", "JPEG ", quality);
  }
  std::printf("\n");
  for (std::size_t s = 0; s < settings.size(); ++s) {
    std::printf("%-16s", settings[s].name.c_str());
    const auto split = [&](auto keep) {
      std::vector<double> none;
      std::vector<double> shadowed;
      for (const PhotoScores& r : results[s]) {
        if (keep(layings[r.laying])) {
          (layings[r.laying].shadow == Shadow::none ? none : shadowed)
              .push_back(r.scores.error_256);
        }
      }
      std::printf(" %7.2f/%7.2f", median(none), median(shadowed));
    };
    for (const char* paper : {"white", "off-white", "lit"}) {
      split([&](const PhotoLaying& l) { return std::strcmp(l.paper_name, paper) == 0; });
    }
    for (const int quality : {80, 95}) {
      split([&](const PhotoLaying& l) { return l.quality == quality; });
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool per_image = false;
  bool openings = false;
  bool photos = false;
  std::vector<std::string> photo_settings;
  std::filesystem::path save;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--per-image") == 0) {
      per_image = true;
    } else if (std::strcmp(argv[i], "--openings") == 0) {
      openings = true;
    } else if (std::strcmp(argv[i], "--photos") == 0) {
      photos = true;
    } else if (std::strcmp(argv[i], "--setting") == 0 && i + 1 < argc) {
      photo_settings.emplace_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc) {
      save = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "usage: glimmora_quality [--per-image] [--openings] [PNG...]\n"
          "       glimmora_quality [--per-image] --photos [--setting WHERE,EDGES]... [--save "
          "DIR]\n");
      return 0;
    } else {
      files.emplace_back(argv[i]);
    }
  }
  glimmora::imaging::init_imaging(argv[0]);
  if (photos) {
    if (photo_settings.empty()) {
      photo_settings.assign(std::begin(kPhotoSettings), std::end(kPhotoSettings));
    }
    std::vector<NamedSetting> settings;
    for (const std::string& text : photo_settings) {
      const std::optional<NamedSetting> setting = parse_setting(text);
      if (!setting) {
        std::fprintf(stderr,
                     "glimmora_quality: a setting is WHERE,EDGES (all or border, hard or smooth), "
                     "not %s\n",
                     text.c_str());
        return 2;
      }
      settings.push_back(*setting);
    }
    if (!save.empty()) {
      std::filesystem::create_directories(save);
    }
    return run_photos(settings, per_image, save);
  }
  if (openings) {
    files = openings_set();
    if (files.size() < kOpeningsSetSize) {
      std::fprintf(stderr,
                   "glimmora_quality: found %zu pictures with openings in %s (scripts/install-deps "
                   "bench installs them)\n",
                   files.size(), kClipArtFolder);
      return 1;
    }
  }
  if (files.empty()) {
    for (const char* name : kDefaultSet) {
      files.push_back(std::string(kThemeFolder) + name);
    }
  }

  // The settings' rows, then the user who knows the artwork.
  std::vector<std::vector<Scores>> scores(std::size(kSettings) + 1);
  std::vector<double> seconds(std::size(kSettings) + 1, 0.0);
  std::vector<double> clicks;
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
    const auto start = std::chrono::steady_clock::now();
    const std::vector<RemovalChoice> inner = clicks_needed(truth, input, Background::border);
    const std::vector<RemovalChoice> global = clicks_needed(truth, input, Background::all);
    // The user sees the artwork's own white vanish where no click wins it back (holes over 1 %),
    // and then takes the other mode; else the one needing fewer clicks.
    const RemovalOptions inner_choice{Background::border, Edges::smooth, inner};
    const RemovalOptions global_choice{Background::all, Edges::smooth, global};
    const Scores inner_scores = measure(truth, input, truth_256, inner_choice);
    const Scores global_scores = measure(truth, input, truth_256, global_choice);
    const bool inner_holed = inner_scores.holes > 0.01;
    const bool global_holed = global_scores.holes > 0.01;
    const bool keep_inner =
        inner_holed != global_holed ? global_holed : inner.size() <= global.size();
    const RemovalOptions& chosen = keep_inner ? inner_choice : global_choice;
    const Scores& sc = keep_inner ? inner_scores : global_scores;
    seconds.back() +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scores.back().push_back(sc);
    clicks.push_back(static_cast<double>(chosen.choices.size()));
    if (per_image) {
      std::printf(
          "%-22s %-45s holes %6.2f%%  error %6.2f  @256 %6.2f  fringe %+7.2f  %s, %zu clicks\n",
          "user who knows", file.c_str(), 100.0 * sc.holes, sc.error_full, sc.error_256, sc.fringe,
          keep_inner ? "inner kept" : "inner removed", chosen.choices.size());
    }
  }

  std::printf("%zu images, tolerance %.0f\n", files.size(), kTolerance);
  std::printf("%-18s %14s %14s %14s %14s %10s\n", "setting", "holes > 1 %", "error full",
              "error 256", "fringe", "seconds");
  for (std::size_t s = 0; s < scores.size(); ++s) {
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
    std::printf("%-18s %11d/%zu %14.2f %14.2f %+14.2f %10.2f\n",
                s < std::size(kSettings) ? kSettings[s].name : "user who knows", holed,
                scores[s].size(), median(full), median(fitted), median(fringe), seconds[s]);
  }
  std::printf("user who knows (Smooth edges on): clicks per image median %.1f, largest %.0f\n",
              median(clicks),
              clicks.empty() ? 0.0 : *std::max_element(clicks.begin(), clicks.end()));
  return 0;
}
