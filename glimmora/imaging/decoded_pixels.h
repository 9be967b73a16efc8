// A loaded picture's pixels, turned into what the rest of the program works on: 8-bit sRGB RGBA,
// upright.
#pragma once

#include <vips/vips8>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging::detail {

// Decodes a header-checked image whose pixels have not been read yet: any colour model (an
// embedded ICC profile applied, 16 bits scaled) to 8-bit sRGB RGBA, then turned upright by its
// EXIF orientation. The pixels are decoded, converted and copied out in one streaming pass.
// Refuses (LoadError) a picture the loader could not read whole.
[[nodiscard]] Image finish_decode(const vips::VImage& loaded);

}  // namespace glimmora::imaging::detail
