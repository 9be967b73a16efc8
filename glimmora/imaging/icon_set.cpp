/*
 * Makes the files of an icon set for one platform and lists their paths. make_icon_set hands a
 * SetBuilder to the set's add function, which first has the needed sides prepared, then notes
 * sizes and adds encoded files; finish turns the builder into the result. sides_of tells which
 * sides to prepare, for one set or, through prepare_icon_sets, for several at once. icon_set_paths
 * builds the names separately without making a picture, so a change to the files a set adds must
 * be made there too.
 */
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
#include "glimmora/imaging/icon_set_builder.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/png.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging {

namespace {

using detail::add_android;
using detail::add_ios;
using detail::android_paths;
using detail::ios_paths;
using detail::note_backdrop;
using detail::on_backdrop_square;
using detail::prepare;
using detail::SetBuilder;
using detail::size_text;

// The sides of the squares a set is made from, and those of them stored as PNG files as they are.
struct SetSides {
  std::vector<int> squares;
  // May hold a side more than once: the icns types name 32, 64, 256 and 512 twice.
  std::vector<int> pngs;
};

// Keep these lists in step with what the add functions ask for, as prepare is told of no other
// sides.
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
        // The density is in quarters of a pixel per dp, so that 1.5 is the whole number 6.
        // Multiplying first keeps the fraction: 6 quarters at 48 dp give 288 / 4 = 72, while 6 / 4
        // first would give 1 and so 48.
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

void add_windows(SetBuilder& set, std::string_view base_name) {
  prepare(set, IconSet::windows);
  for (const int size : WINDOWS_ICO_SIZES) {
    set.note_size(size, size);
  }
  // All the sizes go into this one file, so the loop above only notes them.
  set.add(std::string(base_name) + ".ico",
          encode_ico(set.square_maker(), set.png_maker(), WINDOWS_ICO_SIZES));
}

// The side of the plate in a macOS entry of `side` pixels.
int macos_plate_side(int side) {
  // Rounded to whole pixels: 16 gives 12.875, so 13, which on_grid in add_macos then centres with
  // 1 pixel before it and 2 after.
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
  // Uses the overload that encodes what on_grid returns. The builder's PNG maker does not go
  // through on_grid, so its files would lack the free space around the plate.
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
    // The comma after each entry is valid JSON only because the maskable entry below always
    // follows as the last one. The names are relative to the manifest and must match those add_web
    // gives the files.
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
  // Slot 0 is the maskable icon and slot 1 the touch icon. Each job writes only its own slot, so
  // they need no lock, and both are moved out further down.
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

  // The second number is the side of the picture inside the file, here smaller than the file's own
  // side because of the safe zone.
  set.note_size(WEB_MASKABLE_SIZE, safe);
  set.add(web / ("icon-maskable-" + std::to_string(WEB_MASKABLE_SIZE) + ".png"),
          std::move(opaque[0]));

  const std::string manifest = web_manifest(base_name);
  set.add(web / "site.webmanifest", std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
}
}  // namespace

namespace detail {

// sides_of is visible only in this source file, so set builders defined elsewhere reach its lists
// through this function.
void prepare(const SetBuilder& builder, IconSet set) {
  SetSides sides = sides_of(set);
  builder.prepare(std::move(sides.squares), std::move(sides.pngs));
}

}  // namespace detail

int maskable_safe_side(int size) {
  // The circle's diameter is 0.8 x size; the inscribed square's side is that over sqrt(2).
  return static_cast<int>(std::floor(0.8 * size / std::numbers::sqrt2));
}

// Collects the sides of all the sets and passes them on in a single call. Sides that sets share
// are passed on repeated.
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
  // The source is a temporary that lives until the inner call has returned, long enough for the
  // builder that refers to it.
  return make_icon_set(*IconSource::from_icon(icon), set, base_name);
}

// The android and ios sets have fixed file names and ignore base_name. The builder is used up by
// finish, so nothing can be added after it.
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
      // The same order as in add_web: favicon, touch icon, plain icons, maskable icon, manifest.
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
      // The one name that differs from its enumerator, so it cannot be derived from the
      // enumerator's spelling.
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

}  // namespace glimmora::imaging
