#include "glimmora/preview_logic.h"

#include <algorithm>
#include <utility>

#include "glimmora/imaging/crop_rule.h"
#include "tk/obj.h"

namespace glimmora {

PreviewLogic::PreviewLogic(tk::Interp& interp, std::string canvas_path)
    : canvas(std::move(canvas_path)), interp_(interp) {
  resize_command_ = interp_.create_command([this](tk::CommandArgs) {
    _on_resize();
    return tk::Obj();
  });
  interp_.bind(canvas, "<Configure>", resize_command_);
  interp_.call(canvas, "configure", "-background", dark);
}

std::pair<int, int> PreviewLogic::canvas_size() const {
  // Tk reports 1 x 1 for a canvas that has not been laid out yet (and 0 is possible in
  // principle): either means the canvas has no size of its own.
  auto dimension = [&](const char* which, int stand_in) {
    const long long value = tk::to_int(interp_.raw(), interp_.call("winfo", which, canvas).get());
    return value <= 1 ? stand_in : static_cast<int>(value);
  };
  return {dimension("width", STAND_IN_WIDTH), dimension("height", STAND_IN_HEIGHT)};
}

std::optional<std::pair<int, int>> PreviewLogic::photo_origin() const {
  if (photo_id.empty()) {
    return std::nullopt;
  }
  const std::vector<tk::Obj> at =
      tk::list_elements(interp_.raw(), interp_.call(canvas, "coords", photo_id).get());
  if (at.size() < 2) {
    return std::nullopt;
  }
  return std::pair{static_cast<int>(tk::to_double(interp_.raw(), at[0].get())),
                   static_cast<int>(tk::to_double(interp_.raw(), at[1].get()))};
}

std::optional<std::pair<int, int>> PreviewLogic::icon_pixel_at(int x, int y,
                                                               imaging::Size icon) const {
  if (!current_photo || icon.width <= 0 || current_photo->width() % icon.width != 0) {
    return std::nullopt;
  }
  // The photo shows the icon magnified by a whole factor, its top-left corner at the photo
  // item's coordinates (the canvas does not scroll: canvas and window coordinates agree).
  const std::optional<std::pair<int, int>> origin = photo_origin();
  if (!origin) {
    return std::nullopt;
  }
  const int scale = current_photo->width() / icon.width;
  const int icon_x = floor_divide(x - origin->first, scale);
  const int icon_y = floor_divide(y - origin->second, scale);
  if (icon_x < 0 || icon_y < 0 || icon_x >= icon.width || icon_y >= icon.height) {
    return std::nullopt;
  }
  return std::pair{icon_x, icon_y};
}

std::string PreviewLogic::create_item(std::vector<tk::Obj>& words) {
  return interp_.call_objv(words).str();
}

void PreviewLogic::delete_items(std::vector<std::string>& ids) {
  if (!ids.empty()) {
    std::vector<tk::Obj> words{tk::make_obj(canvas), tk::make_obj("delete")};
    for (const std::string& id : ids) {
      words.push_back(tk::make_obj(id));
    }
    interp_.call_objv(words);
  }
  ids.clear();
}

void PreviewLogic::display(std::shared_ptr<Photo> photo, double crop, imaging::SizeMode mode) {
  // The picture shown until now is deleted only on the way out, after the new one has its canvas
  // item. While one photo is on screen Tk keeps its colour table for the display; deleting the
  // last one first would make Tk free the table and allocate it again for the new photo, one
  // round trip to the X server per shade (about 260), each time another picture is shown.
  const std::shared_ptr<Photo> previous = std::exchange(current_photo, std::move(photo));
  crop_percent = crop;
  size_mode = mode;
  const Photo* shown = current_photo.get();
  if (shown == nullptr) {
    interp_.call(canvas, "delete", "all");
    checkerboard_ids.clear();
    crop_overlay_ids.clear();
    photo_id.clear();
    frame_id.clear();
    drawn_photo_ = nullptr;
    return;
  }
  const auto [cw, ch] = canvas_size();
  const int iw = shown->width();
  const int ih = shown->height();
  const int x = floor_divide(cw - iw, 2);
  const int y = floor_divide(ch - ih, 2);

  const bool same_picture =
      drawn_photo_ == shown && drawn_width_ == cw && drawn_height_ == ch && !photo_id.empty();
  if (same_picture) {
    // Checkerboard and photo are already in place: renew only what lies above them.
    delete_items(crop_overlay_ids);
    if (!frame_id.empty()) {
      interp_.call(canvas, "delete", frame_id);
      frame_id.clear();
    }
  } else {
    interp_.call(canvas, "delete", "all");
    checkerboard_ids.clear();
    crop_overlay_ids.clear();
    frame_id.clear();
    _draw_checkerboard(x, y, iw, ih);
    photo_id =
        interp_.call(canvas, "create", "image", x, y, "-anchor", "nw", "-image", shown->name())
            .str();
    drawn_photo_ = shown;
    drawn_width_ = cw;
    drawn_height_ = ch;
  }
  if (crop_percent > 0) {
    _draw_crop_overlay(x, y, iw, ih, crop_percent, size_mode);
  }
  frame_id = interp_
                 .call(canvas, "create", "rectangle", x - 1, y - 1, x + iw + 1, y + ih + 1,
                       "-outline", FRAME_COLOR, "-width", 2)
                 .str();
}

void PreviewLogic::_on_resize() {
  if (current_photo) {
    display(current_photo, crop_percent, size_mode);
    if (after_resize) {
      after_resize();
    }
  }
  if (on_canvas_resize) {
    on_canvas_resize();
  }
}

void PreviewLogic::_draw_checkerboard(int x, int y, int w, int h) {
  delete_items(checkerboard_ids);
  const tk::Obj light_colour = tk::make_obj(light);
  const tk::Obj dark_colour = tk::make_obj(dark);
  const tk::Obj empty = tk::make_obj("");
  std::vector<tk::Obj> words{tk::make_obj(canvas),
                             tk::make_obj("create"),
                             tk::make_obj("rectangle"),
                             {},
                             {},
                             {},
                             {},
                             tk::make_obj("-fill"),
                             {},
                             tk::make_obj("-outline"),
                             empty};
  // The board covers the photo exactly: its last row and column are cut at the photo's edges,
  // so that nothing of it shows outside the frame.
  const int rows = (h + checker_size - 1) / checker_size;
  const int columns = (w + checker_size - 1) / checker_size;
  checkerboard_ids.reserve(static_cast<std::size_t>(std::max(0, rows) * std::max(0, columns)));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int x1 = x + c * checker_size;
      const int y1 = y + r * checker_size;
      words[3] = tk::make_obj(x1);
      words[4] = tk::make_obj(y1);
      words[5] = tk::make_obj(std::min(x1 + checker_size, x + w));
      words[6] = tk::make_obj(std::min(y1 + checker_size, y + h));
      words[8] = (r + c) % 2 == 0 ? light_colour : dark_colour;
      checkerboard_ids.push_back(create_item(words));
    }
  }
}

void PreviewLogic::_draw_crop_overlay(int x, int y, int w, int h, double crop,
                                      imaging::SizeMode mode) {
  delete_items(crop_overlay_ids);
  const std::optional<imaging::Box> box = _calculate_crop_dimensions(w, h, crop, mode);
  if (!box) {
    return;
  }
  const int mx = box->left;
  const int my = box->top;
  const int lines[4][4] = {
      {x + mx, y + my, x + w - mx, y + my},          // top
      {x + mx, y + h - my, x + w - mx, y + h - my},  // bottom
      {x + mx, y + my, x + mx, y + h - my},          // left
      {x + w - mx, y + my, x + w - mx, y + h - my},  // right
  };
  const tk::Obj dash = tk::make_list(6, 4);
  for (const auto& l : lines) {
    crop_overlay_ids.push_back(interp_
                                   .call(canvas, "create", "line", l[0], l[1], l[2], l[3], "-fill",
                                         GUIDE_COLOR, "-width", 2, "-dash", dash)
                                   .str());
  }
}

std::optional<imaging::Box> PreviewLogic::_calculate_crop_dimensions(int w, int h, double crop,
                                                                     imaging::SizeMode mode) {
  return imaging::crop_rule(w, h, crop, mode);
}

}  // namespace glimmora
