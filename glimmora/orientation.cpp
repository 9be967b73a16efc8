#include "glimmora/orientation.h"

namespace glimmora {

Orientation Orientation::rotated_90() const {
  // A quarter turn clockwise takes working (u, v) of a width x height image to (height - 1 - v, u).
  Orientation o = *this;
  o.xx_ = -yx_;
  o.xy_ = -yy_;
  o.tx_ = height_ - 1 - ty_;
  o.yx_ = xx_;
  o.yy_ = xy_;
  o.ty_ = tx_;
  o.width_ = height_;
  o.height_ = width_;
  return o;
}

Orientation Orientation::mirrored_left_right() const {
  Orientation o = *this;
  o.xx_ = -xx_;
  o.xy_ = -xy_;
  o.tx_ = width_ - 1 - tx_;
  return o;
}

Orientation Orientation::mirrored_top_bottom() const {
  Orientation o = *this;
  o.yx_ = -yx_;
  o.yy_ = -yy_;
  o.ty_ = height_ - 1 - ty_;
  return o;
}

std::pair<int, int> Orientation::to_working(int x, int y) const {
  return {xx_ * x + xy_ * y + tx_, yx_ * x + yy_ * y + ty_};
}

std::pair<int, int> Orientation::to_source(int x, int y) const {
  const int u = x - tx_;
  const int v = y - ty_;
  return {xx_ * u + yx_ * v, xy_ * u + yy_ * v};
}

}  // namespace glimmora
