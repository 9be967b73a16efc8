// Choosing which white is background: the pointer over the made icon goes to the region picker
// with the region under it, a click flips that region and makes the icon again, and Undo and
// Redo take clicks back.
#include <optional>
#include <utility>

#include "glimmora/glimmora_app.h"

namespace glimmora {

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
    region_picker_->draw_click_hint();
    photo_hint_->draw();
    hover_again();
  };
}

bool GlimmoraApp::icon_shown() const {
  return shown_icon_ && current_photo_ && preview_logic->current_photo == current_photo_ &&
         !preview_logic->photo_id.empty();
}

std::optional<std::pair<int, int>> GlimmoraApp::icon_pixel_at(int x, int y) const {
  if (!icon_shown()) {
    return std::nullopt;
  }
  return preview_logic->icon_pixel_at(x, y, {shown_icon_->width(), shown_icon_->height()});
}

std::optional<RegionHit> GlimmoraApp::region_under(int x, int y) const {
  const std::optional<std::pair<int, int>> pixel = icon_pixel_at(x, y);
  if (!pixel) {
    return std::nullopt;
  }
  return processor_.region_at_icon(pixel->first, pixel->second);
}

void GlimmoraApp::on_preview_motion(int x, int y) {
  region_picker_->hover(x, y, region_under(x, y));
}

void GlimmoraApp::hover_again() {
  if (const std::optional<std::pair<int, int>> pointer = region_picker_->pointer()) {
    on_preview_motion(pointer->first, pointer->second);
  }
}

void GlimmoraApp::on_preview_leave() {
  region_picker_->leave();
}

void GlimmoraApp::on_preview_click(int x, int y) {
  region_picker_->point_at(x, y);
  const std::optional<std::pair<int, int>> pixel = icon_pixel_at(x, y);
  if (!pixel || !processor_.click_at_icon(pixel->first, pixel->second)) {
    return;
  }
  region_picker_->drop_click_hint();
  update_edit_menu();
  remake_after_choice();
}

void GlimmoraApp::undo_choice() {
  if (processor_.undo_click()) {
    update_edit_menu();
    remake_after_choice();
  }
}

void GlimmoraApp::redo_choice() {
  if (processor_.redo_click()) {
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
