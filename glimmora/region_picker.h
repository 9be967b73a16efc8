// RegionPicker: the preview's answer to the pointer over a made icon. It outlines the white
// region a click would flip, labels the pointer with the click's verb, says it on the status line
// while the pointer stays, and shows once a run the hint that the icon can be clicked.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_choices.h"
#include "glimmora/photo.h"
#include "glimmora/preview_logic.h"
#include "glimmora/region_lookup.h"
#include "glimmora/status_line.h"
#include "tk/interp.h"
#include "tk/photo.h"

namespace glimmora {

class RegionPicker {
 public:
  // The canvas tag of everything drawn for the region under the pointer.
  static constexpr const char* REGION_TAG = "region_outline";
  static constexpr const char* REMOVE_REGION_STATUS = "Click to remove this white area";
  static constexpr const char* KEEP_REGION_STATUS = "Click to keep this white area";
  static constexpr const char* KEEP_PLATE_STATUS = "Click to keep the white background as a plate";
  static constexpr const char* REMOVE_SHADOW_STATUS = "Click to remove this shadow";
  static constexpr const char* KEEP_SHADOW_STATUS = "Click to keep this shadow";
  // Canvas tags: the light dashes of the region's outline, and the hint shown after the first
  // icon of a run.
  static constexpr const char* ANTS_LIGHT_TAG = "region_ants_light";
  static constexpr const char* CLICK_HINT_TAG = "click_hint";

  // Draws on `preview`'s canvas and speaks on `status`; both must outlive it.
  RegionPicker(tk::Interp& root, PreviewLogic& preview, StatusLine& status);
  RegionPicker(const RegionPicker&) = delete;
  RegionPicker& operator=(const RegionPicker&) = delete;

  /*
   * hover --
   *   The pointer is at canvas point (x, y), over `hit`'s region or (none) over no region.
   * Side effects:
   *   Draws the region's tint and marching outline over the icon (again only when the region or
   *   its verb changed), the verb by the pointer, the hand cursor and the click's status; or takes
   *   them away and lets the status line come back.
   */
  void hover(int x, int y, const std::optional<RegionHit>& hit);
  // The pointer is at canvas point (x, y); what is drawn stays as it is.
  void point_at(int x, int y) { pointer_ = std::pair{x, y}; }
  // The pointer left the canvas: as hover over no region, and forgets the pointer.
  void leave();
  // The pointer over the canvas, none outside it.
  [[nodiscard]] const std::optional<std::pair<int, int>>& pointer() const { return pointer_; }
  // True while the region's outline is animated.
  [[nodiscard]] bool outline_marching() const { return ants_timer_.active(); }

  // Once a run, with the first icon made (`photo`): the hint that the preview can be clicked. It
  // stays with that icon (a resize draws it again) until the first click or another picture.
  void show_click_hint(std::shared_ptr<Photo> photo);
  void draw_click_hint();
  // The status line's text while the pointer is over `hit`'s region.
  [[nodiscard]] static const char* hover_status(const RegionHit& hit);
  // The first click: the hint goes.
  void drop_click_hint();
  [[nodiscard]] bool click_hint_shown() const { return click_hint_photo_ != nullptr; }

 private:
  void show(const RegionHit& hit);
  void hide();
  void draw_region(const RegionHit& hit);
  void draw_outline(const std::vector<std::uint8_t>& member, int w, int h, int left, int top,
                    int scale);
  void march_ants();
  void place_verb_label(int x, int y, const char* text, const char* colour);

  tk::Interp& root_;
  PreviewLogic& preview_;
  StatusLine& status_;
  std::optional<std::pair<int, int>> pointer_;
  // The region outline on the canvas: the processor's overlay it shows, and its photo.
  std::optional<imaging::Image> outline_source_;
  std::unique_ptr<tk::Photo> outline_photo_;
  imaging::ChoiceVerb outline_verb_ = imaging::ChoiceVerb::remove;
  tk::Timer ants_timer_;
  int ants_offset_ = 0;
  bool click_hint_given_ = false;
  // The icon the hint was shown with, while it is still shown.
  std::shared_ptr<Photo> click_hint_photo_;
};

}  // namespace glimmora
