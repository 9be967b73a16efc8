// Choosing which white is background: the white region under the pointer on the made icon is
// outlined, a click flips it and makes the icon again, and Undo and Redo take clicks back.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "glimmora/glimmora_app.h"
#include "glimmora/imaging/preview.h"

namespace glimmora {

namespace {

// x / d rounded toward minus infinity, for d > 0.
int floor_divide(int x, int d) {
  return x >= 0 ? x / d : -((d - 1 - x) / d);
}

}  // namespace

void GlimmoraApp::bind_preview_pointer() {
  // Motion and a press of the first button, with the pointer's canvas coordinates.
  const std::pair<const char*, void (GlimmoraApp::*)(int, int)> pointer_events[] = {
      {"<Motion>", &GlimmoraApp::on_preview_motion},
      {"<ButtonPress-1>", &GlimmoraApp::on_preview_click},
  };
  for (const auto& event : pointer_events) {
    commands_.push_back(root.create_command([this, handler = event.second](tk::CommandArgs args) {
      if (args.size() == 2) {
        (this->*handler)(static_cast<int>(tk::to_int(root.raw(), args[0])),
                         static_cast<int>(tk::to_int(root.raw(), args[1])));
      }
      return tk::Obj();
    }));
    root.bind(canvas, event.first, commands_.back(), {"%x", "%y"});
  }
  commands_.push_back(command(&GlimmoraApp::on_preview_leave));
  root.bind(canvas, "<Leave>", commands_.back());
  // A resize centres the icon anew and clears the canvas: outline what is now under the pointer.
  preview_logic->after_resize = [this] {
    if (pointer_) {
      on_preview_motion(pointer_->first, pointer_->second);
    }
  };
}

bool GlimmoraApp::icon_shown() const {
  return shown_icon_ && current_photo_ && preview_logic->current_photo == current_photo_ &&
         !preview_logic->photo_id.empty();
}

std::optional<std::pair<int, int>> GlimmoraApp::icon_pixel_at(int x, int y) const {
  if (!icon_shown() || shown_icon_->width() <= 0 ||
      current_photo_->width() % shown_icon_->width() != 0) {
    return std::nullopt;
  }
  // The preview shows the icon magnified by a whole factor, its top-left corner at the photo
  // item's coordinates (the canvas does not scroll: canvas and window coordinates agree).
  const int scale = current_photo_->width() / shown_icon_->width();
  const std::vector<tk::Obj> at =
      tk::list_elements(root.raw(), root.call(canvas, "coords", preview_logic->photo_id).get());
  if (at.size() < 2) {
    return std::nullopt;
  }
  const int left = static_cast<int>(tk::to_double(root.raw(), at[0].get()));
  const int top = static_cast<int>(tk::to_double(root.raw(), at[1].get()));
  const int icon_x = floor_divide(x - left, scale);
  const int icon_y = floor_divide(y - top, scale);
  if (icon_x < 0 || icon_y < 0 || icon_x >= shown_icon_->width() ||
      icon_y >= shown_icon_->height()) {
    return std::nullopt;
  }
  return std::pair{icon_x, icon_y};
}

void GlimmoraApp::on_preview_motion(int x, int y) {
  pointer_ = std::pair{x, y};
  std::optional<RegionHit> hit;
  if (const std::optional<std::pair<int, int>> pixel = icon_pixel_at(x, y)) {
    hit = processor_.region_at_icon(pixel->first, pixel->second);
  }
  show_region(hit);
}

void GlimmoraApp::on_preview_leave() {
  pointer_.reset();
  show_region(std::nullopt);
}

void GlimmoraApp::show_region(const std::optional<RegionHit>& hit) {
  if (!hit) {
    root.call(canvas, "delete", REGION_TAG);
    outline_source_.reset();
    outline_photo_.reset();
    root.call(canvas, "configure", "-cursor", "");
    // The status line goes back to what it said, unless something else has spoken since.
    if (status_before_hover_ && status_var->get() == hover_status_) {
      status_var->set(*status_before_hover_);
    }
    status_before_hover_.reset();
    return;
  }
  const bool drawn = !root.call(canvas, "find", "withtag", REGION_TAG).str().empty();
  if (!drawn || !outline_source_ || !same_image(*outline_source_, hit->overlay)) {
    // The overlay has the icon's size: magnified and placed like the icon's own photo.
    const int scale = current_photo_->width() / shown_icon_->width();
    const imaging::Image shown = imaging::magnify_nearest(hit->overlay, scale).packed();
    auto photo = std::make_unique<tk::Photo>(root, shown.row(0), shown.width(), shown.height(),
                                             shown.width() * 4);
    const tk::Obj at = root.call(canvas, "coords", preview_logic->photo_id);
    const std::vector<tk::Obj> xy = tk::list_elements(root.raw(), at.get());
    root.call(canvas, "delete", REGION_TAG);
    root.call(canvas, "create", "image", xy.at(0), xy.at(1), "-anchor", "nw", "-image",
              photo->name(), "-tags", REGION_TAG);
    outline_photo_ = std::move(photo);
    outline_source_ = hit->overlay;
  }
  root.call(canvas, "configure", "-cursor", "hand2");
  const std::string text =
      hit->choice.verb == ChoiceVerb::remove ? REMOVE_REGION_STATUS : KEEP_REGION_STATUS;
  if (!status_before_hover_) {
    status_before_hover_ = status_var->get();
  }
  if (status_var->get() != text) {
    status_var->set(text);
  }
  hover_status_ = text;
}

void GlimmoraApp::on_preview_click(int x, int y) {
  pointer_ = std::pair{x, y};
  const std::optional<std::pair<int, int>> pixel = icon_pixel_at(x, y);
  if (!pixel) {
    return;
  }
  const std::optional<RegionHit> hit = processor_.region_at_icon(pixel->first, pixel->second);
  if (!hit) {
    return;
  }
  choices_.add(hit->choice);
  update_edit_menu();
  remake_after_choice();
}

void GlimmoraApp::undo_choice() {
  if (choices_.undo()) {
    update_edit_menu();
    remake_after_choice();
  }
}

void GlimmoraApp::redo_choice() {
  if (choices_.redo()) {
    update_edit_menu();
    remake_after_choice();
  }
}

void GlimmoraApp::remake_after_choice() {
  // The icon on screen stays until the new one replaces it; without one shown (after a
  // transform, say) the changed choices wait for the next Make Icon.
  if (icon_shown() || pending_makes_ > 0) {
    _make_icon();
  }
}

}  // namespace glimmora
