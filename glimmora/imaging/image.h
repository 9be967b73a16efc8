// The Image type: an immutable 8-bit RGBA raster shared by reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace glimmora::imaging {

// A rectangle of whole pixels: left/top are the first column/row kept, right/bottom the first
// column/row no longer kept.
struct Box {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right > left ? right - left : 0; }
  int height() const { return bottom > top ? bottom - top : 0; }
  bool empty() const { return width() == 0 || height() == 0; }
  bool operator==(const Box&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// An RGBA image whose pixels never change once it exists. Copies share the pixels; a view (a crop)
// shares them too, with its own origin and the parent's row stride.
class Image {
 public:
  Image() = default;

  // Adopts a tightly packed buffer of width * height * 4 bytes.
  Image(int width, int height, std::shared_ptr<const std::uint8_t[]> pixels);
  static Image from_vector(int width, int height, std::vector<std::uint8_t> rgba);

  int width() const { return width_; }
  int height() const { return height_; }
  // True when the image has no pixels (also for a default-constructed image).
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  explicit operator bool() const { return pixels_ != nullptr; }

  std::size_t stride() const { return stride_; }
  const std::uint8_t* row(int y) const { return origin_ + static_cast<std::size_t>(y) * stride_; }
  const std::uint8_t* pixel(int x, int y) const { return row(y) + static_cast<std::size_t>(x) * 4; }
  bool contiguous() const { return stride_ == static_cast<std::size_t>(width_) * 4; }

  // A view of `box` (clamped to the image) that shares this image's pixels.
  [[nodiscard]] Image view(const Box& box) const;
  // The pixels packed row after row, width * height * 4 bytes.
  [[nodiscard]] std::vector<std::uint8_t> to_vector() const;
  // This image with its own tightly packed buffer (itself when it already is one).
  [[nodiscard]] Image packed() const;

  // The buffer that holds the pixels, kept alive by every image that shares it.
  const std::shared_ptr<const std::uint8_t[]>& buffer() const { return pixels_; }

 private:
  std::shared_ptr<const std::uint8_t[]> pixels_;
  const std::uint8_t* origin_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::size_t stride_ = 0;
};

// What a new ImageBuffer holds before it is written: whatever memory held (for a buffer whose
// every pixel is about to be written), or (0, 0, 0, 0) everywhere.
enum class BufferStart { uninitialised, transparent };

// A writable RGBA buffer that becomes an Image when it is finished.
class ImageBuffer {
 public:
  // Allocates width * height * 4 bytes.
  ImageBuffer(int width, int height, BufferStart start = BufferStart::uninitialised);

  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t stride() const { return static_cast<std::size_t>(width_) * 4; }
  std::uint8_t* data() { return data_.get(); }
  std::uint8_t* row(int y) { return data_.get() + static_cast<std::size_t>(y) * stride(); }

  // Hands the pixels over to an immutable Image; the buffer is empty afterwards.
  [[nodiscard]] Image finish() &&;

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  int width_;
  int height_;
};

namespace detail {

// The bytes of `img`'s pixels, four a pixel.
inline std::size_t byte_count(const Image& img) {
  return static_cast<std::size_t>(img.width()) * img.height() * 4;
}

// Throws the message users see when an operation is given a picture without pixels.
inline void require_pixels(const Image& src) {
  if (src.empty()) {
    throw std::invalid_argument("the image has no pixels");
  }
}

}  // namespace detail

}  // namespace glimmora::imaging
