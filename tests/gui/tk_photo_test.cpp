// Photos filled from RGBA pixels.
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/gui/harness.h"

namespace {

using gui_test::TkTest;

// Checks that RGBA pixels put into a Tk photo come back unchanged, that bad blocks are refused,
// and that the image lives exactly as long as its owner. Generated patterns go in through the
// constructor or put_rgba, come out through get_rgba, and are compared with the same pixels
// stripped of row padding. Lifetime is checked by asking Tk for its image names, including when
// the owner is destroyed on another thread and the deletion has to wait for the event loop.
class TkPhoto : public TkTest {
 protected:
  bool image_exists(const std::string& name) {
    const tk::Obj names = interp().call("image", "names");
    for (const tk::Obj& n : tk::list_elements(interp().raw(), names.get())) {
      if (n.str() == name) {
        return true;
      }
    }
    return false;
  }
};

// A w × h image with distinct colours and a sweep of alpha values, rows `stride` bytes apart
// (the padding filled with a marker that must never show up).
std::vector<std::uint8_t> pattern(int width, int height, int stride) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * height, 0xAB);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[static_cast<std::size_t>(y) * stride + x * 4];
      // The cast wraps modulo 256, so red at x = 7, y = 0 is 259 - 256 = 3.
      p[0] = static_cast<std::uint8_t>(x * 37 + y);
      p[1] = static_cast<std::uint8_t>(y * 11 + 3);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      // Alpha rises from 0 at the first pixel to just under 255 at the last: in a 10 x 10 image
      // the last is 99 * 255 / 100 = 252.
      p[3] = static_cast<std::uint8_t>((x + y * width) * 255 / (width * height));
    }
  }
  return pixels;
}

// Copies width * 4 bytes from each row and skips the rest of the stride, which is the layout
// get_rgba returns.
std::vector<std::uint8_t> packed(const std::vector<std::uint8_t>& pixels, int width, int height,
                                 int stride) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < height; ++y) {
    const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * stride;
    out.insert(out.end(), row, row + width * 4);
  }
  return out;
}

TEST_F(TkPhoto, PixelsRoundTripForSizesAndStrides) {
  struct Case {
    int width, height, stride;
  };
  // The strides cover tight rows, 12 bytes of padding, and 133 bytes, which is not a multiple of
  // the 4-byte pixel.
  for (const Case c : {Case{1, 1, 4}, Case{10, 10, 40}, Case{7, 3, 7 * 4 + 12},
                       Case{300, 100, 1200}, Case{33, 64, 33 * 4 + 1}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " stride " +
                 std::to_string(c.stride));
    const auto pixels = pattern(c.width, c.height, c.stride);
    tk::Photo photo(interp(), pixels.data(), c.width, c.height, c.stride);
    EXPECT_EQ(photo.width(), c.width);
    EXPECT_EQ(photo.height(), c.height);
    EXPECT_EQ(photo.get_rgba(), packed(pixels, c.width, c.height, c.stride));
    EXPECT_EQ(interp().call("image", "width", photo.name()).str(), std::to_string(c.width));
  }
}

TEST_F(TkPhoto, RefillingReplacesSizeAndEveryPixel) {
  const auto big = pattern(40, 30, 160);
  const auto small = pattern(5, 6, 20);
  tk::Photo photo(interp(), 100, 80);
  EXPECT_EQ(photo.width(), 100);
  EXPECT_EQ(photo.get_rgba(), std::vector<std::uint8_t>(100 * 80 * 4, 0));  // transparent
  photo.put_rgba(big.data(), 40, 30, 160);
  // Going from 40 x 30 down to 5 x 6 would reveal any size or pixels left from the larger image.
  photo.put_rgba(small.data(), 5, 6, 20);
  EXPECT_EQ(photo.width(), 5);
  EXPECT_EQ(photo.height(), 6);
  EXPECT_EQ(photo.get_rgba(), small);
  // A null pointer is accepted for an empty block, while the 4 x 4 block in the next test is
  // refused with one.
  photo.put_rgba(nullptr, 0, 0, 0);
  EXPECT_EQ(photo.width(), 0);
}

TEST_F(TkPhoto, RefusesBadBlocks) {
  tk::Photo photo(interp());
  const auto pixels = pattern(4, 4, 16);
  // Four pixels need 16 bytes, so this stride is one byte short.
  EXPECT_THROW(photo.put_rgba(pixels.data(), 4, 4, 15), std::invalid_argument);
  EXPECT_THROW(photo.put_rgba(pixels.data(), -1, 4, 16), std::invalid_argument);
  EXPECT_THROW(photo.put_rgba(nullptr, 4, 4, 16), std::invalid_argument);
  EXPECT_THROW(tk::Photo(interp(), -2, 3), std::invalid_argument);
}

TEST_F(TkPhoto, ShowsInWidgetsAndIsDeletedWithItsOwner) {
  std::string name;
  {
    const auto pixels = pattern(16, 16, 64);
    tk::Photo photo(interp(), pixels.data(), 16, 16, 64);
    name = photo.name();
    interp().call("canvas", ".c");
    interp().call(".c", "create", "image", 0, 0, "-image", photo.name(), "-anchor", "nw");
    interp().call("ttk::label", ".l", "-image", photo.name());
    interp().update();
    EXPECT_TRUE(image_exists(name));
  }
  // The name is gone although the canvas and the label were both created with it and still exist.
  EXPECT_FALSE(image_exists(name));
}

TEST_F(TkPhoto, DroppedOnAnotherThreadIsDeletedOnTheUiThread) {
  const auto pixels = pattern(8, 8, 32);
  auto photo = std::make_unique<tk::Photo>(interp(), pixels.data(), 8, 8, 32);
  const std::string name = photo->name();
  std::thread worker([&photo] { photo.reset(); });
  // Joining does not run the event loop, so the posted deletion is still pending at the next
  // check.
  worker.join();
  EXPECT_TRUE(image_exists(name));  // deletion is posted, not done on the worker
  EXPECT_TRUE(pump_until([&] { return !image_exists(name); }));
}

}  // namespace
