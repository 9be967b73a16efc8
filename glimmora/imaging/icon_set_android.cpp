// The Android set: launcher icons for every density, the round and adaptive icons, and the Play
// Store icon.
#include <cmath>
#include <numbers>

#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/framing.h"
#include "glimmora/imaging/icon_set_builder.h"
#include "glimmora/imaging/png.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging::detail {

namespace {

int android_pixels(int dp, const AndroidDensity& density) {
  return dp * density.quarter_pixels / 4;
}

const std::filesystem::path kAndroidRes = std::filesystem::path("android") / "res";

std::filesystem::path android_mipmap(const AndroidDensity& density) {
  return kAndroidRes / (std::string("mipmap-") + density.name);
}

// The adaptive icon: the background colour and the foreground layer, for both launcher names.
std::string android_adaptive_xml() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<adaptive-icon xmlns:android=\"http://schemas.android.com/apk/res/android\">\n"
         "    <background android:drawable=\"@color/ic_launcher_background\"/>\n"
         "    <foreground android:drawable=\"@mipmap/ic_launcher_foreground\"/>\n"
         "</adaptive-icon>\n";
}

std::string android_background_xml(const Rgb& colour) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<resources>\n"
         "    <color name=\"ic_launcher_background\">" +
         hex_colour(colour) +
         "</color>\n"
         "</resources>\n";
}

}  // namespace

std::vector<std::filesystem::path> android_paths() {
  std::vector<std::filesystem::path> paths;
  for (const AndroidDensity& density : ANDROID_DENSITIES) {
    const std::filesystem::path folder = android_mipmap(density);
    paths.push_back(folder / "ic_launcher.png");
    paths.push_back(folder / "ic_launcher_round.png");
    paths.push_back(folder / "ic_launcher_foreground.png");
  }
  const std::filesystem::path anydpi = kAndroidRes / "mipmap-anydpi-v26";
  paths.push_back(anydpi / "ic_launcher.xml");
  paths.push_back(anydpi / "ic_launcher_round.xml");
  paths.push_back(kAndroidRes / "values" / "ic_launcher_background.xml");
  paths.push_back(std::filesystem::path("android") / "playstore-icon.png");
  return paths;
}

namespace {

// The round launcher icon: the picture without its plate, inside a circle of the plate's colour
// (white without a plate), in the square inscribed in that circle.
Image android_round(const IconSource& source, int size) {
  const int inner = std::max(1, static_cast<int>(std::floor(size / std::numbers::sqrt2)));
  Framing circle;
  circle.plate = PlateShape::circle;
  circle.plate_colour = source.framing().backdrop();
  return frame_square(source.subject_square(inner), size, circle);
}

// The adaptive icon's foreground: the picture without its plate, inside the square inscribed in
// the safe circle, on a transparent layer.
Image android_foreground(const IconSource& source, const AndroidDensity& density) {
  const int layer = android_pixels(ANDROID_LAYER_DP, density);
  const int safe = std::max(
      1,
      static_cast<int>(std::floor(android_pixels(ANDROID_SAFE_DP, density) / std::numbers::sqrt2)));
  return detail::paste_centered(source.subject_square(safe), Size{layer, layer},
                                detail::NO_WHITE_REMOVAL);
}

}  // namespace

void add_android(SetBuilder& set) {
  prepare(set, IconSet::android);
  const IconSource& source = set.source();
  const std::vector<std::filesystem::path> paths = android_paths();
  std::size_t next = 0;
  // The round and foreground files of every density, encoded side by side.
  const std::size_t count = std::size(ANDROID_DENSITIES);
  std::vector<std::vector<std::uint8_t>> layers(2 * count);
  run_jobs(layers.size(), [&](std::size_t i) {
    const AndroidDensity& density = ANDROID_DENSITIES[i / 2];
    layers[i] =
        encode_png(i % 2 == 0 ? android_round(source, android_pixels(ANDROID_LAUNCHER_DP, density))
                              : android_foreground(source, density));
  });
  for (std::size_t d = 0; d < count; ++d) {
    const int size = android_pixels(ANDROID_LAUNCHER_DP, ANDROID_DENSITIES[d]);
    set.note_size(size, size);
    set.add(paths[next++], set.png(size));
    set.add(paths[next++], std::move(layers[2 * d]));
    set.add(paths[next++], std::move(layers[2 * d + 1]));
  }
  const std::string adaptive = android_adaptive_xml();
  for (int i = 0; i < 2; ++i) {
    set.add(paths[next++], std::vector<std::uint8_t>(adaptive.begin(), adaptive.end()));
  }
  const std::string background = android_background_xml(source.framing().backdrop());
  set.add(paths[next++], std::vector<std::uint8_t>(background.begin(), background.end()));
  set.note_size(PLAY_STORE_SIZE, PLAY_STORE_SIZE);
  set.add(paths[next++],
          encode_png(flatten_on(source.square(PLAY_STORE_SIZE), source.framing().backdrop())));
  note_backdrop(source, set.files(), "Android's Play Store icon and adaptive background");
}

}  // namespace glimmora::imaging::detail
