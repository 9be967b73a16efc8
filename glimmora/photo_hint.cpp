/*
 * Keeps a line of text on the preview canvas while one particular icon is shown there. after_make
 * decides whether to hold that icon, and draw replaces the text only while it is still the
 * preview's current photo. The icon must therefore be current before after_make runs.
 */
#include "glimmora/photo_hint.h"

#include <utility>

namespace glimmora {

namespace {

// Above the icon, as far from the top as the click hint is from the bottom.
constexpr int HINT_TOP = 9;
constexpr const char* HINT_COLOUR = "#e0e0e0";

}  // namespace

bool photo_options(const imaging::RemovalOptions& options) {
  return options.background == imaging::Background::border &&
         options.edges == imaging::Edges::smooth && options.shadows == imaging::Shadows::remove;
}

void PhotoHint::after_make(bool photograph, const imaging::RemovalOptions& options,
                           std::shared_ptr<Photo> icon) {
  icon_ = photograph && !photo_options(options) ? std::move(icon) : nullptr;
  draw();
}

void PhotoHint::draw() {
  root_.call(preview_.canvas, "delete", TAG);
  if (!icon_) {
    return;
  }
  if (preview_.current_photo != icon_) {
    // Letting go of the icon makes shown() false and keeps later draws from bringing the hint
    // back.
    icon_.reset();
    return;
  }
  const auto size = preview_.canvas_size();
  root_.call(preview_.canvas, "create", "text", size.first / 2, HINT_TOP, "-anchor", "n", "-text",
             TEXT, "-fill", HINT_COLOUR, "-font", "TkSmallCaptionFont", "-tags", TAG);
}

}  // namespace glimmora
