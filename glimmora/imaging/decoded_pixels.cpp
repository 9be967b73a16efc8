#include "glimmora/imaging/decoded_pixels.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "glimmora/imaging/error.h"
#include "glimmora/imaging/file_access.h"
#include "glimmora/imaging/load_messages.h"

namespace glimmora::imaging::detail {

namespace {

using vips::VImage;

struct GFree {
  void operator()(const std::uint8_t* p) const { g_free(const_cast<std::uint8_t*>(p)); }
};

// Renders `img` into a new g_malloc'd buffer that the returned Image adopts.
Image render(const VImage& img) {
  std::size_t size = 0;
  void* data = img.write_to_memory(&size);
  std::shared_ptr<const std::uint8_t[]> pixels(static_cast<const std::uint8_t*>(data), GFree{});
  if (size != static_cast<std::size_t>(img.width()) * img.height() * 4) {
    throw std::logic_error("libvips rendered an unexpected number of bytes");
  }
  return Image(img.width(), img.height(), std::move(pixels));
}

// 8 bits from any sample format: 16 bits are scaled (65535 -> 255), not clipped.
VImage to_uchar(const VImage& img) {
  if (img.format() == VIPS_FORMAT_UCHAR) {
    return img;
  }
  if (img.format() == VIPS_FORMAT_USHORT) {
    return img.cast(VIPS_FORMAT_UCHAR, VImage::option()->set("shift", true));
  }
  return img.cast(VIPS_FORMAT_UCHAR);
}

// Any colour model to 8-bit sRGB with alpha, through libvips' colour machinery: an embedded
// ICC profile is applied, CMYK and greyscale are converted, 16 bits are scaled (not clipped).
// The alpha channel is set aside first, because the ICC transform does not rescale it.
VImage to_srgb_rgba(VImage img) {
  std::optional<VImage> alpha;
  if (img.has_alpha()) {
    alpha = to_uchar(img[img.bands() - 1]);
    img = img.extract_band(0, VImage::option()->set("n", img.bands() - 1));
  }
  if (img.get_typeof(VIPS_META_ICC_NAME) != 0) {
    try {
      img = img.icc_transform("srgb", VImage::option()->set("embedded", true));
    } catch (const vips::VError&) {
      vips_error_clear();  // an unusable profile: the plain conversion below still applies
    }
  }
  const VipsInterpretation source = vips_image_guess_interpretation(img.get_image());
  if (source != VIPS_INTERPRETATION_sRGB || img.format() != VIPS_FORMAT_UCHAR) {
    img = img.colourspace(VIPS_INTERPRETATION_sRGB,
                          VImage::option()->set("source_space", static_cast<int>(source)));
  }
  if (img.bands() != 3) {
    if (img.bands() < 3) {
      refuse("The image has a colour model that cannot be shown (" + std::to_string(img.bands()) +
             " channels).");
    }
    img = img.extract_band(0, VImage::option()->set("n", 3));
  }
  img = to_uchar(img);
  return alpha ? img.bandjoin(*alpha) : img.bandjoin_const({255});
}

// Turns decoded pixels upright according to the EXIF orientation (1 = already upright).
Image apply_orientation(Image img, int orientation) {
  if (orientation < 2 || orientation > 8) {
    return img;
  }
  VImage upright = VImage::new_from_memory(const_cast<std::uint8_t*>(img.row(0)),
                                           static_cast<std::size_t>(img.width()) * img.height() * 4,
                                           img.width(), img.height(), 4, VIPS_FORMAT_UCHAR)
                       .copy();
  upright.set(VIPS_META_ORIENTATION, orientation);
  return render(upright.autorot());
}

}  // namespace

// Decodes a header-checked image whose pixels have not been read yet. The pixels are decoded,
// converted and copied out in one streaming pass.
Image finish_decode(const VImage& loaded) {
  check_pixel_count(loaded.width(), loaded.height());
  const int orientation =
      loaded.get_typeof(VIPS_META_ORIENTATION) != 0 ? loaded.get_int(VIPS_META_ORIENTATION) : 1;
  // A loader can log a failure without failing the load; anything it adds to libvips' error
  // text while the pixels are read means the picture is not whole.
  const std::string errors_before = vips_error_buffer();
  VImage converted;
  try {
    converted = to_srgb_rgba(loaded);
  } catch (const vips::VError& e) {
    refuse(with_detail("The image's colour model cannot be converted to RGB", vips_text(e)));
  }
  Image pixels;
  try {
    pixels = render(converted);
  } catch (const vips::VError& e) {
    refuse(with_detail("The image file is damaged or incomplete", vips_text(e)));
  }
  const std::string errors_after = vips_error_buffer();
  if (errors_after.size() > errors_before.size()) {
    std::string detail = take_vips_error_text(errors_after.substr(errors_before.size()));
    refuse(with_detail("The image file is damaged or incomplete",
                       detail.empty() ? take_warnings() : detail));
  }
  try {
    return apply_orientation(std::move(pixels), orientation);
  } catch (const vips::VError& e) {
    throw ImagingError("orient", "", with_detail("Turning the image upright failed", vips_text(e)));
  }
}

}  // namespace glimmora::imaging::detail
