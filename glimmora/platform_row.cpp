/*
 * Lays out one picture per platform view in a row on a canvas, each with a label below. The
 * constructor fixes the canvas size from the nominal view sizes and the label font, and show then
 * fills it from left to right. Each show replaces the whole previous row through clear.
 */
#include "glimmora/platform_row.h"

#include <iterator>
#include <stdexcept>
#include <utility>

#include "common/palette.h"
#include "glimmora/imaging/platform_preview.h"
#include "tk/obj.h"

namespace glimmora {

namespace {

constexpr const char* LABEL_FONT = "Helvetica 8";
constexpr int VIEW_HEIGHT = 36;  // the tallest views
constexpr int VIEW_GAP = 10;
constexpr int LABEL_GAP = 1;

}  // namespace

PlatformRow::PlatformRow(tk::Interp& interp, std::string canvas_path)
    : canvas(std::move(canvas_path)), interp_(interp) {
  // The font's line height is asked of Tk, so the canvas is tall enough for the labels whatever
  // font is really used.
  const int line = static_cast<int>(
      tk::to_int(interp.raw(), interp.call("font", "metrics", LABEL_FONT, "-linespace").get()));
  label_top_ = VIEW_HEIGHT + LABEL_GAP;
  int width = 0;
  for (const imaging::PlatformView view : imaging::ALL_PLATFORM_VIEWS) {
    // Every view adds a gap, and the last one is taken off below: widths 36 and 16 give 72 - 10 =
    // 62.
    width += imaging::platform_view_size(view).width + VIEW_GAP;
  }
  interp_.call("canvas", canvas, "-background", palette::BG_DARK, "-highlightthickness", 0,
               "-width", width - VIEW_GAP, "-height", label_top_ + line);
}

void PlatformRow::show(std::span<const imaging::Image> views) {
  // Checked before clear, so a wrong count throws with the old row still in place.
  if (views.size() != std::size(imaging::ALL_PLATFORM_VIEWS)) {
    throw std::invalid_argument("the platform row needs one picture per platform view");
  }
  clear();
  int x = 0;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const imaging::Image& view = views[i];
    // Canvas items know a photo only by its name, so photos_ keeps the objects for as long as the
    // items stand.
    photos_.push_back(std::make_unique<tk::Photo>(interp_, view.row(0), view.width(), view.height(),
                                                  static_cast<int>(view.stride())));
    // Every view stands on the same bottom line, its label centred under it.
    interp_.call(canvas, "create", "image", x, VIEW_HEIGHT - view.height(), "-anchor", "nw",
                 "-image", photos_.back()->name(), "-tags", "view");
    interp_.call(canvas, "create", "text", x + view.width() / 2, label_top_, "-anchor", "n",
                 "-text", std::string(imaging::platform_view_label(imaging::ALL_PLATFORM_VIEWS[i])),
                 "-font", LABEL_FONT, "-fill", palette::TEXT_SECONDARY, "-tags", "label");
    x += view.width() + VIEW_GAP;
  }
}

void PlatformRow::clear() {
  // The items go before the photos, so none is left naming a photo that has been released.
  interp_.call(canvas, "delete", "all");
  photos_.clear();
}

}  // namespace glimmora
