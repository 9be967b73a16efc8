/*
 * Blends an RGBA image over the checkerboard into a new buffer, then has the UI thread build the
 * Tk photo from that buffer. The buffer is shared by reference between the two steps, which holds
 * because the caller waits until the photo exists.
 */
#include "glimmora/tk_photo_factory.h"

#include <exception>

namespace glimmora {

std::vector<std::uint8_t> composite_over_checkerboard(const imaging::Image& img) {
  const int w = img.empty() ? 0 : img.width();
  const int h = img.empty() ? 0 : img.height();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = img.row(y);
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * w * 4;
    const int row_parity = (y / CHECKER_SIZE) & 1;
    for (int x = 0; x < w; ++x, src += 4, dst += 4) {
      // Squares alternate along both axes: x=20, y=5 gives 1 ^ 0, so dark, while x=20, y=20 gives
      // 1 ^ 1, so light.
      const bool light = (((x / CHECKER_SIZE) & 1) ^ row_parity) == 0;
      const unsigned bg = light ? CHECKER_LIGHT : CHECKER_DARK;
      const unsigned a = src[3];
      for (int c = 0; c < 3; ++c) {
        // Adding 127 rounds to nearest: 200 at alpha 129 over 58 gives (25800 + 7308 + 127) / 255
        // = 130, where plain division gives 129.
        dst[c] = static_cast<std::uint8_t>((src[c] * a + bg * (255 - a) + 127) / 255);
      }
      dst[3] = 255;
    }
  }
  return out;
}

TkPhoto::TkPhoto(tk::Interp& interp, const std::uint8_t* rgba, int width, int height)
    : photo_(interp, rgba, width, height, width * 4), width_(width), height_(height) {}

std::shared_ptr<Photo> TkPhotoFactory::make_photo(const imaging::Image& img) {
  const int w = img.empty() ? 0 : img.width();
  const int h = img.empty() ? 0 : img.height();
  const std::vector<std::uint8_t> opaque = composite_over_checkerboard(img);
  try {
    return poster_.call_on_ui([&]() -> std::shared_ptr<Photo> {
      return std::make_shared<TkPhoto>(interp_, opaque.data(), w, h);
    });
  } catch (const std::exception&) {
    return nullptr;  // the window has closed, or Tk could not make the photo
  }
}

}  // namespace glimmora
