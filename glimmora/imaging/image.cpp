/*
 * Builds, crops and copies RGBA rasters that share their pixels by reference count. New pixels are
 * written into an ImageBuffer, then handed to an Image. A crop only moves the origin and shrinks
 * the size, so its rows stay a parent stride apart until packed or to_vector copies them.
 */
#include "glimmora/imaging/image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace glimmora::imaging {

Image::Image(int width, int height, std::shared_ptr<const std::uint8_t[]> pixels)
    : pixels_(std::move(pixels)),
      origin_(pixels_.get()),
      width_(width),
      height_(height),
      stride_(static_cast<std::size_t>(width) * 4) {
  if (width < 0 || height < 0) {
    throw std::invalid_argument("image size must not be negative");
  }
}

Image Image::from_vector(int width, int height, std::vector<std::uint8_t> rgba) {
  // The cast makes the product size_t: 30000 x 20000 pixels need 2,400,000,000 bytes, more than a
  // 32-bit int holds.
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    throw std::invalid_argument("pixel buffer does not match the image size");
  }
  ImageBuffer buf(width, height);
  // An empty vector may give memcpy a null pointer.
  if (!rgba.empty()) {
    std::memcpy(buf.data(), rgba.data(), rgba.size());
  }
  return std::move(buf).finish();
}

Image Image::view(const Box& box) const {
  // On a 100 x 50 image, (90, -5, 120, 20) becomes (90, 0, 100, 20), a 10 x 20 view.
  Box b{std::clamp(box.left, 0, width_), std::clamp(box.top, 0, height_),
        std::clamp(box.right, 0, width_), std::clamp(box.bottom, 0, height_)};
  Image v = *this;
  v.width_ = b.width();
  v.height_ = b.height();
  if (origin_ != nullptr) {
    v.origin_ = pixel(b.left, b.top);
  }
  return v;
}

std::vector<std::uint8_t> Image::to_vector() const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(width_, 0)) *
                                std::max(height_, 0) * 4);
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * 4;
  for (int y = 0; y < height_; ++y) {
    std::memcpy(out.data() + y * row_bytes, row(y), row_bytes);
  }
  return out;
}

Image Image::packed() const {
  // A full-width crop from row 10 is contiguous too, but its origin is past the buffer's start, so
  // it is copied.
  if (contiguous() && origin_ == pixels_.get()) {
    return *this;
  }
  ImageBuffer buf(width_, height_);
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * 4;
  for (int y = 0; y < height_; ++y) {
    std::memcpy(buf.row(y), row(y), row_bytes);
  }
  return std::move(buf).finish();
}

ImageBuffer::ImageBuffer(int width, int height, BufferStart start)
    : width_(width), height_(height) {
  if (width < 0 || height < 0) {
    throw std::invalid_argument("image size must not be negative");
  }
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
  data_ = start == BufferStart::transparent ? std::make_unique<std::uint8_t[]>(bytes)
                                            : std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
}

// Only data_ moves out; width() and height() keep their values.
Image ImageBuffer::finish() && {
  std::shared_ptr<const std::uint8_t[]> shared(std::move(data_));
  return Image(width_, height_, std::move(shared));
}

}  // namespace glimmora::imaging
