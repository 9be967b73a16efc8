// ImageSession: the state of the picture the window has open. It counts the loads and transforms
// under way on the worker, tells the latest load from those it superseded and from the one
// delivered last, and keeps the live preview's photo, made once per working image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "glimmora/imaging/image.h"
#include "glimmora/photo.h"
#include "glimmora/veskel.h"

namespace glimmora {

class ImageSession {
 public:
  // A load starts: its number, above every earlier one's.
  std::uint64_t start_load() {
    ++pending_;
    return ++latest_;
  }
  // A transform starts on the worker: the number of the load it turns.
  std::uint64_t start_transform() {
    ++pending_;
    return latest_;
  }
  // A load or transform was delivered, or dropped before it ran.
  void work_done() { --pending_; }
  // True while a load or transform runs on the worker or waits for it.
  [[nodiscard]] bool busy() const { return pending_ > 0; }

  // Whether `load` is the latest one (no later load has begun).
  [[nodiscard]] bool is_latest(std::uint64_t load) const { return load == latest_; }

  // The live preview: `photo`, made of `source` for a canvas that allows `limit` pixels.
  void keep_live(std::shared_ptr<Photo> photo, imaging::Image source, int limit) {
    live_photo_ = std::move(photo);
    live_source_ = std::move(source);
    live_limit_ = limit;
  }
  [[nodiscard]] const std::shared_ptr<Photo>& live_photo() const { return live_photo_; }
  // Whether the live photo was made of `working`.
  [[nodiscard]] bool live_shows(const imaging::Image& working) const {
    return live_source_ && same_image(*live_source_, working);
  }
  // Whether the live photo is the one to show for `working` on a canvas that allows `limit`: of
  // that image, and of the size a photo made for that limit would have.
  [[nodiscard]] bool live_fits(const imaging::Image& working, int limit) const {
    const int longest = std::max(working.width(), working.height());
    return live_photo_ && live_shows(working) &&
           std::min(limit, longest) == std::min(live_limit_, longest);
  }

  // Whether the picture open now looks like a photograph on paper.
  void set_photograph(bool photograph) { photograph_ = photograph; }
  [[nodiscard]] bool photograph() const { return photograph_; }

 private:
  int pending_ = 0;
  std::uint64_t latest_ = 0;
  std::shared_ptr<Photo> live_photo_;
  std::optional<imaging::Image> live_source_;
  int live_limit_ = PREVIEW_MAX_SIZE;
  bool photograph_ = false;
};

}  // namespace glimmora
