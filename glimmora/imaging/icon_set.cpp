#include "glimmora/imaging/icon_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <stdexcept>

#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/framing.h"
#include "glimmora/imaging/icns.h"
#include "glimmora/imaging/ico.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/png.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging {

namespace {

// Collects a set's files and notes every entry size that enlarges the icon.
class SetBuilder {
 public:
  explicit SetBuilder(const IconSource& source)
      : source_(source),
        longest_(source.longer_side()),
        square_([&source](int side) { return source.square(side); }),
        png_([&source](int side) { return source.png(side); }) {}

  // `entry` is the size users know the entry by; `fitted` the square the icon is fitted into.
  void note_size(int entry, int fitted) {
    if (longest_ > 0 && fitted > longest_) {
      out_.enlarged_sizes.push_back(entry);
    }
  }
  void add(std::filesystem::path relative_path, std::vector<std::uint8_t> bytes) {
    out_.files.push_back({std::move(relative_path), std::move(bytes)});
  }
  IconSetFiles finish() && {
    // Iterator algorithms: clang 14 cannot compile libstdc++ 12's ranges::unique.
    auto& sizes = out_.enlarged_sizes;
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return std::move(out_);
  }
  // The picture fitted and centred in a side x side square.
  Image square(int side) const { return source_.square(side); }
  // Its PNG file, encoded once for all the files of the source that hold it.
  std::vector<std::uint8_t> png(int side) const { return source_.png(side); }
  // Makes the squares of `sides` and the PNG files of `png_sides` (see IconSource::prepare).
  void prepare(std::vector<int> sides, std::vector<int> png_sides) const {
    source_.prepare(std::move(sides), std::move(png_sides));
  }
  const SquareMaker& square_maker() const { return square_; }
  const IconSource& source() const { return source_; }
  IconSetFiles& files() { return out_; }
  const PngMaker& png_maker() const { return png_; }

 private:
  const IconSource& source_;
  int longest_;
  SquareMaker square_;
  PngMaker png_;
  IconSetFiles out_;
};

// The picture fitted into a `safe` square without its plate, centred on an opaque `size` square
// of the plate's colour (white without a plate): what a mask of any shape may cut.
Image on_backdrop_square(const IconSource& source, int size, int safe) {
  const Image inner = source.subject_square(safe);
  return flatten_on(detail::paste_centered(inner, Size{size, size}, detail::NO_WHITE_REMOVAL),
                    source.framing().backdrop());
}

// The note an opaque set gets when no plate gave its background colour.
void note_backdrop(const IconSource& source, IconSetFiles& out, std::string_view what) {
  if (source.framing().plate == PlateShape::none) {
    out.notes.push_back(
        std::string(what) +
        " are opaque: the icon was put on white (choose a plate colour to change it).");
  }
}

std::string size_text(int size) {
  return std::to_string(size) + "x" + std::to_string(size);
}

// The sides of the squares a set is made from, and those of them stored as PNG files as they are.
struct SetSides {
  std::vector<int> squares;
  std::vector<int> pngs;
};

SetSides sides_of(IconSet set) {
  switch (set) {
    case IconSet::windows:
      // The ICO's 256 px entry is a PNG file; the others are BMP.
      return {{std::begin(WINDOWS_ICO_SIZES), std::end(WINDOWS_ICO_SIZES)}, {256}};
    case IconSet::macos: {
      SetSides sides{{ICNS_CLASSIC_SIZE}, {}};
      for (const IcnsType& type : ICNS_TYPES) {
        sides.pngs.push_back(type.pixels);
      }
      return sides;
    }
    case IconSet::hicolor:
      return {{}, {std::begin(HICOLOR_SIZES), std::end(HICOLOR_SIZES)}};
    case IconSet::web: {
      // The touch and maskable files are squares of their own sides put on white.
      SetSides sides{{std::begin(FAVICON_SIZES), std::end(FAVICON_SIZES)},
                     {std::begin(WEB_ICON_SIZES), std::end(WEB_ICON_SIZES)}};
      sides.squares.push_back(WEB_TOUCH_ICON_SIZE);
      sides.squares.push_back(maskable_safe_side(WEB_MASKABLE_SIZE));
      return sides;
    }
    case IconSet::android: {
      SetSides sides{{PLAY_STORE_SIZE}, {}};
      for (const AndroidDensity& density : ANDROID_DENSITIES) {
        sides.pngs.push_back(density.quarter_pixels * ANDROID_LAUNCHER_DP / 4);
      }
      return sides;
    }
    case IconSet::ios: {
      SetSides sides;
      for (const IosIcon& icon : IOS_ICONS) {
        sides.squares.push_back(icon.pixels);
      }
      return sides;
    }
  }
  return {};
}

void prepare(const SetBuilder& builder, IconSet set) {
  SetSides sides = sides_of(set);
  builder.prepare(std::move(sides.squares), std::move(sides.pngs));
}

void add_windows(SetBuilder& set, std::string_view base_name) {
  prepare(set, IconSet::windows);
  for (const int size : WINDOWS_ICO_SIZES) {
    set.note_size(size, size);
  }
  set.add(std::string(base_name) + ".ico",
          encode_ico(set.square_maker(), set.png_maker(), WINDOWS_ICO_SIZES));
}

// The side of the plate in a macOS entry of `side` pixels.
int macos_plate_side(int side) {
  return std::max(1,
                  static_cast<int>(std::lround(double(side) * MACOS_PLATE_SIDE / MACOS_GRID_SIDE)));
}

void add_macos(SetBuilder& set, std::string_view base_name) {
  prepare(set, IconSet::macos);
  for (const IcnsType& type : ICNS_TYPES) {
    set.note_size(type.pixels, type.pixels);
  }
  const IconSource& source = set.source();
  if (source.framing().plate == PlateShape::none) {
    set.add(std::string(base_name) + ".icns", encode_icns(set.square_maker(), set.png_maker()));
    return;
  }
  // On Apple's grid the plate fills 824 of 1024 px, centred, with room for the system's shadow.
  const SquareMaker on_grid = [&source](int side) {
    return detail::paste_centered(source.square(macos_plate_side(side)), Size{side, side},
                                  detail::NO_WHITE_REMOVAL);
  };
  set.add(std::string(base_name) + ".icns", encode_icns(on_grid));
}

void add_hicolor(SetBuilder& set, std::string_view base_name) {
  prepare(set, IconSet::hicolor);
  for (const int size : HICOLOR_SIZES) {
    set.note_size(size, size);
    set.add(std::filesystem::path("hicolor") / size_text(size) / "apps" /
                (std::string(base_name) + ".png"),
            set.png(size));
  }
}

std::string web_manifest(std::string_view base_name) {
  // The start page is the folder the manifest is in; "standalone" opens the installed site in a
  // window of its own, as an application.
  std::string json = "{\n  \"name\": " + json_string(base_name) +
                     ",\n  \"short_name\": " + json_string(short_name(base_name)) +
                     ",\n  \"start_url\": \".\",\n  \"display\": \"standalone\",\n  \"icons\": [\n";
  for (const int size : WEB_ICON_SIZES) {
    json += "    {\"src\": \"icon-" + std::to_string(size) + ".png\", \"sizes\": \"" +
            size_text(size) + "\", \"type\": \"image/png\"},\n";
  }
  json += "    {\"src\": \"icon-maskable-" + std::to_string(WEB_MASKABLE_SIZE) +
          ".png\", \"sizes\": \"" + size_text(WEB_MASKABLE_SIZE) +
          "\", \"type\": \"image/png\", \"purpose\": \"maskable\"}\n  ]\n}\n";
  return json;
}

void add_web(SetBuilder& set, std::string_view base_name) {
  const std::filesystem::path web = "web";
  const int safe = maskable_safe_side(WEB_MASKABLE_SIZE);
  prepare(set, IconSet::web);
  // iOS shows transparency as black: the touch icon is the icon on its plate's colour (white
  // without a plate); the maskable icon is the picture without its plate in the safe zone, on
  // the same colour. The two opaque files are encoded side by side.
  const IconSource& source = set.source();
  std::vector<std::uint8_t> opaque[2];
  run_jobs(2, [&](std::size_t i) {
    opaque[i] = encode_png(
        i == 0 ? on_backdrop_square(source, WEB_MASKABLE_SIZE, safe)
               : flatten_on(source.square(WEB_TOUCH_ICON_SIZE), source.framing().backdrop()));
  });

  for (const int size : FAVICON_SIZES) {
    set.note_size(size, size);
  }
  set.add(web / "favicon.ico", encode_ico(set.square_maker(), set.png_maker(), FAVICON_SIZES));

  set.note_size(WEB_TOUCH_ICON_SIZE, WEB_TOUCH_ICON_SIZE);
  set.add(web / "apple-touch-icon.png", std::move(opaque[1]));

  for (const int size : WEB_ICON_SIZES) {
    set.note_size(size, size);
    set.add(web / ("icon-" + std::to_string(size) + ".png"), set.png(size));
  }

  set.note_size(WEB_MASKABLE_SIZE, safe);
  set.add(web / ("icon-maskable-" + std::to_string(WEB_MASKABLE_SIZE) + ".png"),
          std::move(opaque[0]));

  const std::string manifest = web_manifest(base_name);
  set.add(web / "site.webmanifest", std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
}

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

// The pixel sizes of the iOS catalogue's files, largest first, each once.
std::vector<int> ios_pixel_sizes() {
  std::vector<int> sizes;
  for (const IosIcon& icon : IOS_ICONS) {
    sizes.push_back(icon.pixels);
  }
  std::sort(sizes.begin(), sizes.end(), std::greater<>());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

const std::filesystem::path kIosCatalogue = std::filesystem::path("ios") / "AppIcon.appiconset";

std::string ios_file_name(int pixels) {
  return "Icon-" + std::to_string(pixels) + ".png";
}

// Xcode's Contents.json: the single 1024 px icon that current Xcode makes every size from, then
// the classic entries for each device, size and scale.
std::string ios_contents_json() {
  std::string json = "{\n  \"images\" : [\n";
  json += "    {\n      \"filename\" : \"" + ios_file_name(IOS_SINGLE_SIZE) +
          "\",\n      \"idiom\" : \"universal\",\n      \"platform\" : \"ios\",\n"
          "      \"size\" : \"1024x1024\"\n    }";
  for (const IosIcon& icon : IOS_ICONS) {
    json += ",\n    {\n      \"filename\" : \"" + ios_file_name(icon.pixels) +
            "\",\n      \"idiom\" : \"" + icon.idiom + "\",\n      \"scale\" : \"" +
            std::to_string(icon.scale) + "x\",\n      \"size\" : \"" + icon.size + "\"\n    }";
  }
  json += "\n  ],\n  \"info\" : {\n    \"author\" : \"xcode\",\n    \"version\" : 1\n  }\n}\n";
  return json;
}

std::vector<std::filesystem::path> ios_paths() {
  std::vector<std::filesystem::path> paths;
  for (const int pixels : ios_pixel_sizes()) {
    paths.push_back(kIosCatalogue / ios_file_name(pixels));
  }
  paths.push_back(kIosCatalogue / "Contents.json");
  return paths;
}

// Every file opaque: iOS fills transparency with black.
void add_ios(SetBuilder& set) {
  prepare(set, IconSet::ios);
  const IconSource& source = set.source();
  const std::vector<int> sizes = ios_pixel_sizes();
  std::vector<std::vector<std::uint8_t>> files(sizes.size());
  run_jobs(sizes.size(), [&](std::size_t i) {
    files[i] = encode_png(flatten_on(source.square(sizes[i]), source.framing().backdrop()));
  });
  const std::vector<std::filesystem::path> paths = ios_paths();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    set.note_size(sizes[i], sizes[i]);
    set.add(paths[i], std::move(files[i]));
  }
  const std::string contents = ios_contents_json();
  set.add(paths.back(), std::vector<std::uint8_t>(contents.begin(), contents.end()));
  note_backdrop(source, set.files(), "iOS icons");
}

}  // namespace

int maskable_safe_side(int size) {
  // The circle's diameter is 0.8 x size; the inscribed square's side is that over sqrt(2).
  return static_cast<int>(std::floor(0.8 * size / std::numbers::sqrt2));
}

void prepare_icon_sets(const IconSource& source, std::span<const IconSet> sets) {
  std::vector<int> sides;
  std::vector<int> png_sides;
  for (const IconSet set : sets) {
    const SetSides made = sides_of(set);
    sides.insert(sides.end(), made.squares.begin(), made.squares.end());
    png_sides.insert(png_sides.end(), made.pngs.begin(), made.pngs.end());
  }
  source.prepare(std::move(sides), std::move(png_sides));
}

IconSetFiles make_icon_set(const Image& icon, IconSet set, std::string_view base_name) {
  detail::require_pixels(icon);
  return make_icon_set(*IconSource::from_icon(icon), set, base_name);
}

IconSetFiles make_icon_set(const IconSource& source, IconSet set, std::string_view base_name) {
  SetBuilder builder(source);
  switch (set) {
    case IconSet::windows:
      add_windows(builder, base_name);
      break;
    case IconSet::macos:
      add_macos(builder, base_name);
      break;
    case IconSet::hicolor:
      add_hicolor(builder, base_name);
      break;
    case IconSet::web:
      add_web(builder, base_name);
      break;
    case IconSet::android:
      add_android(builder);
      break;
    case IconSet::ios:
      add_ios(builder);
      break;
  }
  return std::move(builder).finish();
}

std::vector<std::filesystem::path> icon_set_paths(IconSet set, std::string_view base_name) {
  const std::string base(base_name);
  switch (set) {
    case IconSet::windows:
      return {base + ".ico"};
    case IconSet::macos:
      return {base + ".icns"};
    case IconSet::hicolor: {
      std::vector<std::filesystem::path> paths;
      for (const int size : HICOLOR_SIZES) {
        paths.push_back(std::filesystem::path("hicolor") / size_text(size) / "apps" /
                        (base + ".png"));
      }
      return paths;
    }
    case IconSet::web: {
      const std::filesystem::path web = "web";
      std::vector<std::filesystem::path> paths = {web / "favicon.ico",
                                                  web / "apple-touch-icon.png"};
      for (const int size : WEB_ICON_SIZES) {
        paths.push_back(web / ("icon-" + std::to_string(size) + ".png"));
      }
      paths.push_back(web / ("icon-maskable-" + std::to_string(WEB_MASKABLE_SIZE) + ".png"));
      paths.push_back(web / "site.webmanifest");
      return paths;
    }
    case IconSet::android:
      return android_paths();
    case IconSet::ios:
      return ios_paths();
  }
  return {};
}

std::string_view icon_set_name(IconSet set) {
  switch (set) {
    case IconSet::windows:
      return "windows";
    case IconSet::macos:
      return "macos";
    case IconSet::hicolor:
      return "linux";
    case IconSet::web:
      return "web";
    case IconSet::android:
      return "android";
    case IconSet::ios:
      return "ios";
  }
  return "";
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xc2 && lead <= 0xdf ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 0;
  if (length == 0 || length > text.size()) {
    return 0;
  }
  std::uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xc0) != 0x80) {
      return 0;
    }
    code = code << 6 | (c & 0x3f);
  }
  // Overlong forms, UTF-16 surrogates and code points above U+10FFFF are not UTF-8.
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
    return 0;
  }
  return length;
}

}  // namespace

std::string short_name(std::string_view name) {
  // Characters, not bytes: a name is never cut inside a UTF-8 sequence (stray bytes count one
  // each, as json_string writes each as one character).
  std::size_t end = 0;
  for (std::size_t count = 0; end < name.size() && count < SHORT_NAME_LENGTH; ++count) {
    end += std::max<std::size_t>(1, utf8_sequence_length(name.substr(end)));
  }
  std::string_view cut = name.substr(0, end);
  if (end < name.size()) {
    // Cut between words where a word ends in the second half of the limit, and without a
    // dangling space.
    if (const std::size_t space = cut.find_last_of(' ');
        space != std::string_view::npos && space >= SHORT_NAME_LENGTH / 2 && name[end] != ' ') {
      cut = cut.substr(0, space);
    }
    while (!cut.empty() && cut.back() == ' ') {
      cut.remove_suffix(1);
    }
  }
  return std::string(cut);
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      // JSON is UTF-8: a file name's stray bytes become U+FFFD instead of breaking the file.
      const std::size_t length = utf8_sequence_length(text.substr(i));
      if (length == 0) {
        out += "\\uFFFD";
      } else {
        out.append(text.substr(i, length));
        i += length - 1;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace glimmora::imaging
