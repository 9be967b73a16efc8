// Choosing which white is background: the white region under the pointer on the made icon is
// outlined, a click flips it and makes the icon again, and Undo and Redo take clicks back.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "glimmora/glimmora_app.h"
#include "glimmora/imaging/preview.h"
#include "glimmora/region_outline.h"

namespace glimmora {

namespace {

// What a click would do, in the colours of the region's tint and of the label by the pointer.
constexpr const char* REMOVE_COLOR = "#c62828";
constexpr const char* KEEP_COLOR = "#2e7d32";
constexpr std::array<std::uint8_t, 4> REMOVE_TINT_RGBA{230, 40, 40, 90};
constexpr std::array<std::uint8_t, 4> REMOVE_MARK_RGBA{200, 0, 0, 200};
constexpr std::array<std::uint8_t, 4> KEEP_TINT_RGBA{40, 190, 70, 110};
// The remove tint's diagonal cut marks: CUT_MARK_WIDTH pixels in every CUT_MARK_PERIOD.
constexpr int CUT_MARK_PERIOD = 8;
constexpr int CUT_MARK_WIDTH = 2;
// The outline's two tones, its dash length and how often the dashes move.
constexpr const char* ANTS_DARK = "#101010";
constexpr const char* ANTS_LIGHT = "#f4f4f4";
constexpr int ANTS_DASH = 4;
constexpr std::chrono::milliseconds ANTS_STEP{120};
// An outline with more pixel edges than this (a speckled photo) is shown by its tint alone.
constexpr std::size_t MAX_OUTLINE_EDGES = 40000;
constexpr const char* ANTS_DARK_TAG = "region_ants_dark";
constexpr const char* VERB_LABEL_TAG = "region_verb";
constexpr int VERB_LABEL_OFFSET = 16;
constexpr int VERB_LABEL_PAD = 3;
constexpr const char* CLICK_HINT =
    "Tip: point at a white area of the icon, then click to keep or remove it";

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
    if (click_hint_photo_) {
      draw_click_hint();
    }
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
    ants_timer_.cancel();
    root.call(canvas, "configure", "-cursor", "");
    // The status line goes back to what it said, unless something else has spoken since.
    if (status_before_hover_ && status_var->get() == hover_status_) {
      status_var->set(*status_before_hover_);
    }
    status_before_hover_.reset();
    return;
  }
  const ChoiceVerb verb = hit->choice.verb;
  const bool plate = verb == ChoiceVerb::keep && hit->outer;
  const bool drawn = !root.call(canvas, "find", "withtag", REGION_TAG).str().empty();
  if (!drawn || !outline_source_ || !same_image(*outline_source_, hit->overlay) ||
      outline_verb_ != verb) {
    draw_region(*hit);
  }
  if (pointer_) {
    place_verb_label(
        pointer_->first, pointer_->second,
        verb == ChoiceVerb::remove ? "✂ Remove" : (plate ? "✓ Keep as plate" : "✓ Keep"),
        verb == ChoiceVerb::remove ? REMOVE_COLOR : KEEP_COLOR);
  }
  root.call(canvas, "configure", "-cursor", "hand2");
  const std::string text = verb == ChoiceVerb::remove ? REMOVE_REGION_STATUS
                           : plate                    ? KEEP_PLATE_STATUS
                                                      : KEEP_REGION_STATUS;
  if (!status_before_hover_) {
    status_before_hover_ = status_var->get();
  }
  if (status_var->get() != text) {
    status_var->set(text);
  }
  hover_status_ = text;
}

void GlimmoraApp::draw_region(const RegionHit& hit) {
  // The overlay has the icon's size: magnified and placed like the icon's own photo. Its pixels
  // with any alpha are the region's; they are tinted by what a click would do: green to keep,
  // red with diagonal cut marks to remove.
  const int scale = current_photo_->width() / shown_icon_->width();
  const imaging::Image& overlay = hit.overlay;
  const int w = overlay.width();
  const int h = overlay.height();
  std::vector<std::uint8_t> member(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      member[static_cast<std::size_t>(y) * w + x] = overlay.pixel(x, y)[3] != 0 ? 1 : 0;
    }
  }
  const bool remove = hit.choice.verb == ChoiceVerb::remove;
  const int sw = w * scale;
  const int sh = h * scale;
  std::vector<std::uint8_t> tint(static_cast<std::size_t>(sw) * sh * 4, 0);
  for (int y = 0; y < sh; ++y) {
    const std::uint8_t* in = member.data() + static_cast<std::size_t>(y / scale) * w;
    std::uint8_t* px = tint.data() + static_cast<std::size_t>(y) * sw * 4;
    for (int x = 0; x < sw; ++x, px += 4) {
      if (in[x / scale] == 0) {
        continue;
      }
      const bool mark = remove && (x + y) % CUT_MARK_PERIOD < CUT_MARK_WIDTH;
      const std::array<std::uint8_t, 4>& colour =
          remove ? (mark ? REMOVE_MARK_RGBA : REMOVE_TINT_RGBA) : KEEP_TINT_RGBA;
      std::memcpy(px, colour.data(), 4);
    }
  }
  auto photo = std::make_unique<tk::Photo>(root, tint.data(), sw, sh, sw * 4);
  const std::vector<tk::Obj> xy =
      tk::list_elements(root.raw(), root.call(canvas, "coords", preview_logic->photo_id).get());
  const int left = static_cast<int>(tk::to_double(root.raw(), xy.at(0).get()));
  const int top = static_cast<int>(tk::to_double(root.raw(), xy.at(1).get()));
  root.call(canvas, "delete", REGION_TAG);
  root.call(canvas, "create", "image", left, top, "-anchor", "nw", "-image", photo->name(), "-tags",
            REGION_TAG);
  outline_photo_ = std::move(photo);
  outline_source_ = hit.overlay;
  outline_verb_ = hit.choice.verb;
  // The outline in two tones, so that it shows on light and dark alike: a dark line under a
  // light dashed one whose dashes march round the region.
  const std::vector<OutlineLoop> loops = mask_outlines(member, w, h, MAX_OUTLINE_EDGES);
  const tk::Obj dark_tags = tk::make_list(REGION_TAG, ANTS_DARK_TAG);
  const tk::Obj light_tags = tk::make_list(REGION_TAG, ANTS_LIGHT_TAG);
  const tk::Obj dash = tk::make_list(ANTS_DASH, ANTS_DASH);
  for (const OutlineLoop& loop : loops) {
    std::vector<tk::Obj> words{tk::make_obj(canvas), tk::make_obj("create"), tk::make_obj("line")};
    for (std::size_t i = 0; i <= loop.size(); ++i) {
      const auto& [cx, cy] = loop[i % loop.size()];
      words.push_back(tk::make_obj(left + cx * scale));
      words.push_back(tk::make_obj(top + cy * scale));
    }
    const std::size_t points = words.size();
    for (const char* option : {"-width", "-fill", "-tags"}) {
      words.push_back(tk::make_obj(option));
      words.emplace_back();
    }
    words[points + 1] = tk::make_obj(2);
    words[points + 3] = tk::make_obj(ANTS_DARK);
    words[points + 5] = dark_tags;
    root.call_objv(words);
    words[points + 3] = tk::make_obj(ANTS_LIGHT);
    words[points + 5] = light_tags;
    words.push_back(tk::make_obj("-dash"));
    words.push_back(dash);
    words.push_back(tk::make_obj("-dashoffset"));
    words.push_back(tk::make_obj(ants_offset_));
    root.call_objv(words);
  }
  if (!loops.empty() && !ants_timer_.active()) {
    ants_timer_ = root.after(ANTS_STEP, [this] { march_ants(); });
  }
}

void GlimmoraApp::march_ants() {
  // Runs while there is an outline: a redraw of the canvas or the pointer's leaving takes it
  // away, and the timer with it.
  if (root.call("winfo", "exists", canvas).str() != "1" ||
      root.call(canvas, "find", "withtag", ANTS_LIGHT_TAG).str().empty()) {
    return;
  }
  ants_offset_ = (ants_offset_ + 1) % (2 * ANTS_DASH);
  root.call(canvas, "itemconfigure", ANTS_LIGHT_TAG, "-dashoffset", ants_offset_);
  ants_timer_ = root.after(ANTS_STEP, [this] { march_ants(); });
}

void GlimmoraApp::place_verb_label(int x, int y, const char* text, const char* colour) {
  // Below and to the right of the pointer, turned to its other side where the canvas ends.
  root.call(canvas, "delete", VERB_LABEL_TAG);
  const tk::Obj tags = tk::make_list(REGION_TAG, VERB_LABEL_TAG);
  const std::string label =
      root.call(canvas, "create", "text", x + VERB_LABEL_OFFSET, y + VERB_LABEL_OFFSET, "-anchor",
                "nw", "-text", text, "-fill", "#ffffff", "-font", "TkSmallCaptionFont", "-tags",
                tags)
          .str();
  std::vector<int> box;
  for (const tk::Obj& c : tk::list_elements(root.raw(), root.call(canvas, "bbox", label).get())) {
    box.push_back(static_cast<int>(tk::to_int(root.raw(), c.get())));
  }
  if (box.size() != 4) {
    return;
  }
  const auto [cw, ch] = preview_logic->canvas_size();
  const int dx = box[2] + VERB_LABEL_PAD > cw ? -(box[2] - box[0] + 2 * VERB_LABEL_OFFSET) : 0;
  const int dy = box[3] + VERB_LABEL_PAD > ch ? -(box[3] - box[1] + 2 * VERB_LABEL_OFFSET) : 0;
  root.call(canvas, "move", label, dx, dy);
  const std::string back =
      root.call(canvas, "create", "rectangle", box[0] + dx - VERB_LABEL_PAD,
                box[1] + dy - VERB_LABEL_PAD, box[2] + dx + VERB_LABEL_PAD,
                box[3] + dy + VERB_LABEL_PAD, "-fill", colour, "-outline", ANTS_DARK, "-tags", tags)
          .str();
  root.call(canvas, "raise", label, back);
}

void GlimmoraApp::show_click_hint() {
  // Once a run, with the first icon made: the preview can be clicked. It stays with that icon
  // (a resize draws it again) until the first click or another picture on the canvas.
  if (click_hint_shown_) {
    return;
  }
  click_hint_shown_ = true;
  click_hint_photo_ = current_photo_;
  draw_click_hint();
}

void GlimmoraApp::draw_click_hint() {
  root.call(canvas, "delete", CLICK_HINT_TAG);
  if (!click_hint_photo_ || preview_logic->current_photo != click_hint_photo_) {
    click_hint_photo_.reset();
    return;
  }
  const auto [cw, ch] = preview_logic->canvas_size();
  root.call(canvas, "create", "text", cw / 2, ch - VERB_LABEL_PAD * 3, "-anchor", "s", "-text",
            CLICK_HINT, "-fill", "#e0e0e0", "-font", "TkSmallCaptionFont", "-tags", CLICK_HINT_TAG);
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
  click_hint_photo_.reset();  // the newcomer has found the clicks
  root.call(canvas, "delete", CLICK_HINT_TAG);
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
