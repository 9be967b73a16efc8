/*
 * Fits an icon to a fixed set of small sizes and draws each result on a light and a dark tile of a
 * Tk canvas. The images come from strip_icons, which needs no interpreter. The constructor
 * computes the geometry once, and show then matches images to tiles by their position in
 * STRIP_SIZES, so both must keep that order.
 */
#include "glimmora/size_strip.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "common/palette.h"
#include "glimmora/imaging/fit.h"
#include "tk/obj.h"

namespace glimmora {

namespace {

constexpr const char* LABEL_FONT = "Helvetica 9";
constexpr int LABEL_GAP = 3;  // between the tiles' bottom line and the labels

}  // namespace

std::vector<imaging::Image> strip_icons(const imaging::Image& icon) {
  std::vector<imaging::Image> icons;
  for (const int size : STRIP_SIZES) {
    icons.push_back(imaging::fit_and_pad(icon, {size, size}));
  }
  return icons;
}

std::vector<imaging::Image> strip_icons(const imaging::IconSource& source) {
  std::vector<imaging::Image> icons;
  for (const int size : STRIP_SIZES) {
    icons.push_back(source.square(size));
  }
  return icons;
}

StripLayout strip_layout(int label_height) {
  StripLayout layout;
  const int bottom =
      *std::max_element(std::begin(STRIP_SIZES), std::end(STRIP_SIZES)) + 2 * STRIP_TILE_MARGIN;
  // x is the left edge of the current pair. Size 16 gives side 24, tiles at x 0 and 26 with y 72 -
  // 24 = 48, a label centred at 25, and the next pair at 60. The width is taken before the gap is
  // added, so none trails the last pair.
  int x = 0;
  for (const int size : STRIP_SIZES) {
    const int side = size + 2 * STRIP_TILE_MARGIN;
    layout.tiles.push_back({size, false, x, bottom - side, side});
    layout.tiles.push_back({size, true, x + side + STRIP_PAIR_GAP, bottom - side, side});
    const int pair_width = 2 * side + STRIP_PAIR_GAP;
    layout.labels.push_back({size, x + pair_width / 2, bottom + LABEL_GAP});
    layout.width = x + pair_width;
    x += pair_width + STRIP_SIZE_GAP;
  }
  layout.height = bottom + LABEL_GAP + label_height;
  return layout;
}

// The layout is initialized before interp_, as the members are declared in that order, so the font
// query has to go through the parameter.
SizeStrip::SizeStrip(tk::Interp& interp, std::string canvas_path)
    : canvas(std::move(canvas_path)),
      layout(strip_layout(static_cast<int>(tk::to_int(
          interp.raw(), interp.call("font", "metrics", LABEL_FONT, "-linespace").get())))),
      interp_(interp) {
  interp_.call("canvas", canvas, "-background", palette::BG_DARK, "-highlightthickness", 0,
               "-width", layout.width, "-height", layout.height);
}

void SizeStrip::show(std::span<const imaging::Image> icons) {
  // Checked before clear, so a wrong count throws with the old icons still in place.
  if (icons.size() != std::size(STRIP_SIZES)) {
    throw std::invalid_argument("the size strip needs one icon per size");
  }
  clear();
  for (const imaging::Image& icon : icons) {
    photos_.push_back(std::make_unique<tk::Photo>(interp_, icon.row(0), icon.width(), icon.height(),
                                                  static_cast<int>(icon.stride())));
  }
  for (const StripTile& tile : layout.tiles) {
    // Both tiles of a size find the same index and share one photo: size 32 gives 2.
    const auto index = static_cast<std::size_t>(
        std::find(std::begin(STRIP_SIZES), std::end(STRIP_SIZES), tile.size) -
        std::begin(STRIP_SIZES));
    // Tk draws the outline on the far corner too, hence the - 1: side 24 at x 0 covers pixels 0 to
    // 23.
    interp_.call(canvas, "create", "rectangle", tile.x, tile.y, tile.x + tile.side - 1,
                 tile.y + tile.side - 1, "-fill",
                 tile.dark ? palette::CANVAS_BG : palette::TEXT_PRIMARY, "-outline",
                 palette::BORDER);
    interp_.call(canvas, "create", "image", tile.x + STRIP_TILE_MARGIN, tile.y + STRIP_TILE_MARGIN,
                 "-anchor", "nw", "-image", photos_[index]->name());
  }
  for (const StripLabel& label : layout.labels) {
    interp_.call(canvas, "create", "text", label.center_x, label.top, "-anchor", "n", "-text",
                 std::to_string(label.size) + " px", "-font", LABEL_FONT, "-fill",
                 palette::TEXT_SECONDARY);
  }
}

void SizeStrip::clear() {
  // The items go before the photos they name.
  interp_.call(canvas, "delete", "all");
  photos_.clear();
}

}  // namespace glimmora
