// What every icon set's files are made with: a builder that collects them and notes the entry
// sizes that enlarge the icon, and the pieces several sets share.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/icon_set.h"
#include "glimmora/imaging/icon_source.h"
#include "glimmora/imaging/png.h"

namespace glimmora::imaging::detail {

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
[[nodiscard]] Image on_backdrop_square(const IconSource& source, int size, int safe);

// The note an opaque set gets when no plate gave its background colour.
void note_backdrop(const IconSource& source, IconSetFiles& out, std::string_view what);

// Makes, all at once, the squares and PNG files that `set` is made from.
void prepare(const SetBuilder& builder, IconSet set);

// "48x48"
[[nodiscard]] std::string size_text(int size);

// The files of the Android and iOS sets, added to `set`, and their paths.
void add_android(SetBuilder& set);
[[nodiscard]] std::vector<std::filesystem::path> android_paths();
void add_ios(SetBuilder& set);
[[nodiscard]] std::vector<std::filesystem::path> ios_paths();

}  // namespace glimmora::imaging::detail
