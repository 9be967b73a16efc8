// BMP files, whose only reader here is ImageMagick's, opened behind a header check of their own.
#pragma once

#include <sys/types.h>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging::detail {

// Decodes the BMP file open at `fd` to 8-bit sRGB RGBA. Refuses (LoadError) a damaged header, more
// than MAX_PIXELS pixels, and a file that ImageMagick reads as anything but a bitmap.
[[nodiscard]] Image decode_bmp(int fd, off_t file_size);

}  // namespace glimmora::imaging::detail
