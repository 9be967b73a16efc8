#include "glimmora/region_picker.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "glimmora/region_outline.h"
#include "tk/obj.h"

namespace glimmora {

namespace {

using imaging::ChoiceVerb;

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

// One byte per pixel of `overlay`: 1 where it has any alpha (the region's pixels).
std::vector<std::uint8_t> overlay_member(const imaging::Image& overlay) {
  const int w = overlay.width();
  const int h = overlay.height();
  std::vector<std::uint8_t> member(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      member[static_cast<std::size_t>(y) * w + x] = overlay.pixel(x, y)[3] != 0 ? 1 : 0;
    }
  }
  return member;
}

// The region's tint magnified `scale` times: green to keep, red with diagonal cut marks to
// remove; tightly packed RGBA.
std::vector<std::uint8_t> region_tint(const std::vector<std::uint8_t>& member, int w, int h,
                                      int scale, bool remove) {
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
  return tint;
}

}  // namespace

RegionPicker::RegionPicker(tk::Interp& root, PreviewLogic& preview, StatusLine& status)
    : root_(root), preview_(preview), status_(status) {}

void RegionPicker::hover(int x, int y, const std::optional<RegionHit>& hit) {
  pointer_ = std::pair{x, y};
  if (hit) {
    show(*hit);
  } else {
    hide();
  }
}

void RegionPicker::leave() {
  pointer_.reset();
  hide();
}

void RegionPicker::hide() {
  const std::string& canvas = preview_.canvas;
  root_.call(canvas, "delete", REGION_TAG);
  outline_source_.reset();
  outline_photo_.reset();
  ants_timer_.cancel();
  root_.call(canvas, "configure", "-cursor", "");
  status_.come_back(StatusLine::Passer::hover);
}

void RegionPicker::show(const RegionHit& hit) {
  const std::string& canvas = preview_.canvas;
  const ChoiceVerb verb = hit.choice.verb;
  const bool plate = verb == ChoiceVerb::keep && hit.outer;
  const bool drawn = !root_.call(canvas, "find", "withtag", REGION_TAG).str().empty();
  if (!drawn || !outline_source_ || !same_image(*outline_source_, hit.overlay) ||
      outline_verb_ != verb) {
    draw_region(hit);
  }
  if (pointer_) {
    place_verb_label(
        pointer_->first, pointer_->second,
        verb == ChoiceVerb::remove ? "✂ Remove" : (plate ? "✓ Keep as plate" : "✓ Keep"),
        verb == ChoiceVerb::remove ? REMOVE_COLOR : KEEP_COLOR);
  }
  root_.call(canvas, "configure", "-cursor", "hand2");
  status_.pass(StatusLine::Passer::hover, hover_status(hit));
}

const char* RegionPicker::hover_status(const RegionHit& hit) {
  const bool remove = hit.choice.verb == ChoiceVerb::remove;
  if (hit.shadow) {
    return remove ? REMOVE_SHADOW_STATUS : KEEP_SHADOW_STATUS;
  }
  return remove ? REMOVE_REGION_STATUS : hit.outer ? KEEP_PLATE_STATUS : KEEP_REGION_STATUS;
}

void RegionPicker::draw_region(const RegionHit& hit) {
  // The overlay has the icon's size: magnified and placed like the icon's own photo. Its pixels
  // with any alpha are the region's.
  const imaging::Image& overlay = hit.overlay;
  const int w = overlay.width();
  const int h = overlay.height();
  const std::optional<std::pair<int, int>> origin = preview_.photo_origin();
  if (!origin || !preview_.current_photo || w <= 0) {
    return;
  }
  const int scale = preview_.current_photo->width() / w;
  const std::vector<std::uint8_t> member = overlay_member(overlay);
  const std::vector<std::uint8_t> tint =
      region_tint(member, w, h, scale, hit.choice.verb == ChoiceVerb::remove);
  auto photo = std::make_unique<tk::Photo>(root_, tint.data(), w * scale, h * scale, w * scale * 4);
  const auto [left, top] = *origin;
  root_.call(preview_.canvas, "delete", REGION_TAG);
  root_.call(preview_.canvas, "create", "image", left, top, "-anchor", "nw", "-image",
             photo->name(), "-tags", REGION_TAG);
  outline_photo_ = std::move(photo);
  outline_source_ = hit.overlay;
  outline_verb_ = hit.choice.verb;
  draw_outline(member, w, h, left, top, scale);
}

void RegionPicker::draw_outline(const std::vector<std::uint8_t>& member, int w, int h, int left,
                                int top, int scale) {
  // The outline in two tones, so that it shows on light and dark alike: a dark line under a
  // light dashed one whose dashes march round the region.
  const std::vector<OutlineLoop> loops = mask_outlines(member, w, h, MAX_OUTLINE_EDGES);
  const tk::Obj dark_tags = tk::make_list(REGION_TAG, ANTS_DARK_TAG);
  const tk::Obj light_tags = tk::make_list(REGION_TAG, ANTS_LIGHT_TAG);
  const tk::Obj dash = tk::make_list(ANTS_DASH, ANTS_DASH);
  for (const OutlineLoop& loop : loops) {
    std::vector<tk::Obj> words{tk::make_obj(preview_.canvas), tk::make_obj("create"),
                               tk::make_obj("line")};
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
    root_.call_objv(words);
    words[points + 3] = tk::make_obj(ANTS_LIGHT);
    words[points + 5] = light_tags;
    words.push_back(tk::make_obj("-dash"));
    words.push_back(dash);
    words.push_back(tk::make_obj("-dashoffset"));
    words.push_back(tk::make_obj(ants_offset_));
    root_.call_objv(words);
  }
  if (!loops.empty() && !ants_timer_.active()) {
    ants_timer_ = root_.after(ANTS_STEP, [this] { march_ants(); });
  }
}

void RegionPicker::march_ants() {
  // Runs while there is an outline: a redraw of the canvas or the pointer's leaving takes it
  // away, and the timer with it.
  const std::string& canvas = preview_.canvas;
  if (root_.call("winfo", "exists", canvas).str() != "1" ||
      root_.call(canvas, "find", "withtag", ANTS_LIGHT_TAG).str().empty()) {
    return;
  }
  ants_offset_ = (ants_offset_ + 1) % (2 * ANTS_DASH);
  root_.call(canvas, "itemconfigure", ANTS_LIGHT_TAG, "-dashoffset", ants_offset_);
  ants_timer_ = root_.after(ANTS_STEP, [this] { march_ants(); });
}

void RegionPicker::place_verb_label(int x, int y, const char* text, const char* colour) {
  // Below and to the right of the pointer, turned to its other side where the canvas ends.
  const std::string& canvas = preview_.canvas;
  root_.call(canvas, "delete", VERB_LABEL_TAG);
  const tk::Obj tags = tk::make_list(REGION_TAG, VERB_LABEL_TAG);
  const std::string label =
      root_
          .call(canvas, "create", "text", x + VERB_LABEL_OFFSET, y + VERB_LABEL_OFFSET, "-anchor",
                "nw", "-text", text, "-fill", "#ffffff", "-font", "TkSmallCaptionFont", "-tags",
                tags)
          .str();
  std::vector<int> box;
  for (const tk::Obj& c : tk::list_elements(root_.raw(), root_.call(canvas, "bbox", label).get())) {
    box.push_back(static_cast<int>(tk::to_int(root_.raw(), c.get())));
  }
  if (box.size() != 4) {
    return;
  }
  const auto [cw, ch] = preview_.canvas_size();
  const int dx = box[2] + VERB_LABEL_PAD > cw ? -(box[2] - box[0] + 2 * VERB_LABEL_OFFSET) : 0;
  const int dy = box[3] + VERB_LABEL_PAD > ch ? -(box[3] - box[1] + 2 * VERB_LABEL_OFFSET) : 0;
  root_.call(canvas, "move", label, dx, dy);
  const std::string back =
      root_
          .call(canvas, "create", "rectangle", box[0] + dx - VERB_LABEL_PAD,
                box[1] + dy - VERB_LABEL_PAD, box[2] + dx + VERB_LABEL_PAD,
                box[3] + dy + VERB_LABEL_PAD, "-fill", colour, "-outline", ANTS_DARK, "-tags", tags)
          .str();
  root_.call(canvas, "raise", label, back);
}

void RegionPicker::show_click_hint(std::shared_ptr<Photo> photo) {
  if (click_hint_given_) {
    return;
  }
  click_hint_given_ = true;
  click_hint_photo_ = std::move(photo);
  draw_click_hint();
}

void RegionPicker::draw_click_hint() {
  if (!click_hint_photo_) {
    return;
  }
  root_.call(preview_.canvas, "delete", CLICK_HINT_TAG);
  if (preview_.current_photo != click_hint_photo_) {
    click_hint_photo_.reset();
    return;
  }
  const auto [cw, ch] = preview_.canvas_size();
  root_.call(preview_.canvas, "create", "text", cw / 2, ch - VERB_LABEL_PAD * 3, "-anchor", "s",
             "-text", CLICK_HINT, "-fill", "#e0e0e0", "-font", "TkSmallCaptionFont", "-tags",
             CLICK_HINT_TAG);
}

void RegionPicker::drop_click_hint() {
  click_hint_photo_.reset();  // the newcomer has found the clicks
  root_.call(preview_.canvas, "delete", CLICK_HINT_TAG);
}

}  // namespace glimmora
