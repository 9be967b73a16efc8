// Orientation: how the working image lies over the picture as loaded, after quarter turns and
// mirrors, as a map between their pixel coordinates.
#pragma once

#include <utility>

namespace glimmora {

// How the working image lies over the picture as loaded: the quarter turns and mirrors applied
// since the load, as a map between their pixel coordinates. The identity after a load or reset.
class Orientation {
 public:
  Orientation() = default;
  // The identity for a loaded picture of width x height.
  Orientation(int width, int height) : width_(width), height_(height) {}

  // The orientation after one more quarter turn clockwise, mirror left to right, or mirror top
  // to bottom of the working image.
  [[nodiscard]] Orientation rotated_90() const;
  [[nodiscard]] Orientation mirrored_left_right() const;
  [[nodiscard]] Orientation mirrored_top_bottom() const;

  // The working image's pixel that shows source pixel (x, y), and back.
  [[nodiscard]] std::pair<int, int> to_working(int x, int y) const;
  [[nodiscard]] std::pair<int, int> to_source(int x, int y) const;
  // The working image's size.
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }

  bool operator==(const Orientation&) const = default;

 private:
  // working = (xx * x + xy * y + tx, yx * x + yy * y + ty) for source (x, y); the matrix holds
  // 0 and +-1 only, so its inverse is its transpose.
  int xx_ = 1, xy_ = 0, tx_ = 0;
  int yx_ = 0, yy_ = 1, ty_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace glimmora
