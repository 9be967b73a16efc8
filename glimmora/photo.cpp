/*
 * Flattens RGBA images onto a checkerboard and wraps the opaque result in Tk photos. photo_pixels
 * does the blending without touching Tk, and the Photo constructor hands the finished bytes to the
 * interpreter. An empty image passes through as 0 x 0 with no bytes.
 */
#include "glimmora/photo.h"

#include "common/palette.h"

namespace glimmora {

bool same_image(const imaging::Image& a, const imaging::Image& b) {
  // Compares storage and geometry without scanning pixels, so equal pictures in separate buffers
  // count as different.
  return a.buffer() == b.buffer() && a.width() == b.width() && a.height() == b.height() &&
         a.stride() == b.stride() && (a.empty() || a.pixel(0, 0) == b.pixel(0, 0));
}

namespace {

constexpr int CHECKER_SIZE = palette::CHECKER_SIZE;
constexpr std::uint8_t CHECKER_LIGHT = palette::grey_level(palette::CHECKER_LIGHT);
constexpr std::uint8_t CHECKER_DARK = palette::grey_level(palette::CHECKER_DARK);

}  // namespace

std::vector<std::uint8_t> composite_over_checkerboard(const imaging::Image& img) {
  const int w = img.empty() ? 0 : img.width();
  const int h = img.empty() ? 0 : img.height();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = img.row(y);
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * w * 4;
    const int row_parity = (y / CHECKER_SIZE) & 1;
    for (int x = 0; x < w; ++x, src += 4, dst += 4) {
      // A square is light when its column and row indexes are both even or both odd: (0, 0) and
      // (1, 1) are light, (1, 0) is dark.
      const bool light = (((x / CHECKER_SIZE) & 1) ^ row_parity) == 0;
      const unsigned bg = light ? CHECKER_LIGHT : CHECKER_DARK;
      const unsigned a = src[3];
      for (int c = 0; c < 3; ++c) {
        // Adding 127 rounds to nearest: 201 at alpha 128 over 100 gives 38428 / 255 = 150.7,
        // stored as 151 where plain division gives 150.
        dst[c] = static_cast<std::uint8_t>((src[c] * a + bg * (255 - a) + 127) / 255);
      }
      dst[3] = 255;
    }
  }
  return out;
}

PhotoPixels photo_pixels(const imaging::Image& img) {
  return {img.empty() ? 0 : img.width(), img.empty() ? 0 : img.height(),
          composite_over_checkerboard(img)};
}

Photo::Photo(tk::Interp& interp, const PhotoPixels& pixels)
    : photo_(interp, pixels.rgba.data(), pixels.width, pixels.height, pixels.width * 4),
      width_(pixels.width),
      height_(pixels.height) {}

}  // namespace glimmora
