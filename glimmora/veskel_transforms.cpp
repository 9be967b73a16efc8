// VeskelProcessor's transforms of the working image: quarter turns, mirrors and the reset, each
// with the orientation that keeps the removal choices on their pixels (the reset also forgets the
// clicks).
#include "glimmora/imaging/transform.h"
#include "glimmora/veskel.h"

namespace glimmora {

bool VeskelProcessor::replace_working(Image (*transform)(const Image&),
                                      Orientation (Orientation::*turn)() const,
                                      imaging::Turn vector_turn) {
  std::optional<Image> working = original_image();
  if (!working) {
    return false;
  }
  Image turned = transform(*working);
  std::lock_guard lock(lock_);
  original_image_ = std::move(turned);
  orientation_ = (orientation_.*turn)();
  processed_image_.reset();
  if (vector_) {
    vector_->turns.push_back(vector_turn);
  }
  forget_last_make();
  return true;
}

bool VeskelProcessor::rotate_90() {
  return replace_working(imaging::rotate_90_clockwise, &Orientation::rotated_90,
                         imaging::Turn::rotate_90);
}
bool VeskelProcessor::flip_horizontal() {
  return replace_working(imaging::mirror_left_right, &Orientation::mirrored_left_right,
                         imaging::Turn::flip_horizontal);
}
bool VeskelProcessor::flip_vertical() {
  return replace_working(imaging::mirror_top_bottom, &Orientation::mirrored_top_bottom,
                         imaging::Turn::flip_vertical);
}

bool VeskelProcessor::reset_to_original() {
  std::lock_guard lock(lock_);
  if (!original_backup_) {
    return false;
  }
  original_image_ = original_backup_;
  orientation_ = Orientation(original_image_->width(), original_image_->height());
  processed_image_.reset();
  if (vector_) {
    vector_->turns.clear();
  }
  clicks_.clear();  // back to the picture as opened, without the clicks
  forget_last_make();
  return true;
}

}  // namespace glimmora
