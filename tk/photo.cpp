/*
 * Creates a named Tk photo image, fills it from RGBA rows and copies its pixels back out. The
 * object keeps the name, not Tk's handle: find_photo looks the handle up when it is needed, so an
 * image deleted by a script gives a TclError instead of a stale pointer. Status codes from Tk go
 * through check_ok, which throws the interpreter's result.
 */
#include "tk/photo.h"

#include <tk.h>

#include <cstring>
#include <stdexcept>

namespace tk {

namespace {

Tk_PhotoHandle find_photo(Interp& interp, const std::string& name) {
  Tk_PhotoHandle handle = Tk_FindPhoto(interp.raw(), name.c_str());
  if (handle == nullptr) {
    throw TclError("photo image \"" + name + "\" no longer exists");
  }
  return handle;
}

void check_ok(Interp& interp, int code) {
  if (code != TCL_OK) {
    throw TclError(to_string(Tcl_GetObjResult(interp.raw())));
  }
}

}  // namespace

Photo::Photo(Interp& interp, int width, int height) : interp_(interp), poster_(interp.poster()) {
  if (width < 0 || height < 0) {
    throw std::invalid_argument("negative photo size");
  }
  name_ = interp_.call("image", "create", "photo").str();
  if (width > 0 || height > 0) {
    check_ok(interp_, Tk_PhotoSetSize(interp_.raw(), find_photo(interp_, name_), width, height));
  }
}

Photo::Photo(Interp& interp, const std::uint8_t* rgba, int width, int height, int stride)
    : Photo(interp) {
  try {
    put_rgba(rgba, width, height, stride);
  } catch (...) {
    interp_.call("image", "delete", name_);
    throw;
  }
}

Photo::~Photo() {
  if (name_.empty()) {
    return;
  }
  // Captures a copy of the name because a posted deletion runs after this Photo is gone. Catching
  // TclError here also keeps it from escaping the destructor.
  auto delete_image = [&interp = interp_, name = name_] {
    try {
      interp.call("image", "delete", name);
    } catch (const TclError&) {
      // Already deleted by a script: nothing left to release.
    }
  };
  if (poster_.on_ui_thread()) {
    // Once the loop has ended the interpreter deletes its images itself.
    if (poster_.alive()) {
      delete_image();
    }
  } else {
    poster_.post(delete_image);
  }
}

int Photo::width() const {
  int width = 0;
  int height = 0;
  Tk_PhotoGetSize(find_photo(interp_, name_), &width, &height);
  return width;
}

int Photo::height() const {
  int width = 0;
  int height = 0;
  Tk_PhotoGetSize(find_photo(interp_, name_), &width, &height);
  return height;
}

void Photo::put_rgba(const std::uint8_t* rgba, int width, int height, int stride) {
  // A 10-pixel row needs a stride of at least 40. Null pixels are accepted only when there are
  // none to read.
  if (width < 0 || height < 0 || stride < width * 4 || (rgba == nullptr && width * height > 0)) {
    throw std::invalid_argument("bad RGBA block for a photo");
  }
  if (width == 0 || height == 0) {
    // Tk_PhotoSetSize reads 0 as "keep"; making the image again under its name empties it and
    // keeps every widget that shows it.
    interp_.call("image", "create", "photo", name_);
    return;
  }
  Tk_PhotoHandle handle = find_photo(interp_, name_);
  Tk_PhotoBlank(handle);
  check_ok(interp_, Tk_PhotoSetSize(interp_.raw(), handle, width, height));
  Tk_PhotoImageBlock block{};
  block.pixelPtr = const_cast<unsigned char*>(rgba);  // Tk only reads the block
  block.width = width;
  block.height = height;
  // The pitch steps from row to row, so padding is skipped: with width 10 and stride 48, row 2
  // starts at byte 96, not 80.
  block.pitch = stride;
  block.pixelSize = 4;
  block.offset[0] = 0;
  block.offset[1] = 1;
  block.offset[2] = 2;
  block.offset[3] = 3;
  // COMPOSITE_SET stores the source alpha as it is; blending over the old content would let
  // earlier pixels show through transparent ones.
  check_ok(interp_, Tk_PhotoPutBlock(interp_.raw(), handle, &block, 0, 0, width, height,
                                     TK_PHOTO_COMPOSITE_SET));
}

std::vector<std::uint8_t> Photo::get_rgba() const {
  Tk_PhotoImageBlock block{};
  Tk_PhotoGetImage(find_photo(interp_, name_), &block);
  // `block` points into Tk's own storage, so the pixels are copied out. Widening before the
  // multiplication keeps the size from overflowing int.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(block.width) * block.height * 4);
  for (int y = 0; y < block.height; ++y) {
    const unsigned char* row = block.pixelPtr + static_cast<std::ptrdiff_t>(y) * block.pitch;
    std::uint8_t* out = pixels.data() + static_cast<std::size_t>(y) * block.width * 4;
    for (int x = 0; x < block.width; ++x) {
      const unsigned char* pixel = row + static_cast<std::ptrdiff_t>(x) * block.pixelSize;
      for (int c = 0; c < 4; ++c) {
        // An offset outside the pixel means that channel is absent, so it reads as 255: with
        // pixelSize 3 and offset[3] equal to 3, alpha comes out opaque.
        out[x * 4 + c] = block.offset[c] < block.pixelSize ? pixel[block.offset[c]] : 255;
      }
    }
  }
  return pixels;
}

}  // namespace tk
