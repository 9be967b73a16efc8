#include "glimmora/imaging/png.h"

#include <vips/vips8>

#include <stdexcept>
#include <string>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/error.h"

namespace glimmora::imaging {

std::vector<std::uint8_t> encode_png(const Image& img) {
  if (img.empty()) {
    throw std::invalid_argument("an image without pixels cannot be encoded");
  }
  init_imaging(nullptr);
  const Image packed = img.packed();
  try {
    vips::VImage vimg = vips::VImage::new_from_memory(
        const_cast<std::uint8_t*>(packed.row(0)),
        static_cast<std::size_t>(packed.width()) * packed.height() * 4, packed.width(),
        packed.height(), 4, VIPS_FORMAT_UCHAR);
    VipsBlob* blob = vimg.pngsave_buffer();
    std::size_t length = 0;
    const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &length));
    std::vector<std::uint8_t> out(data, data + length);
    vips_area_unref(VIPS_AREA(blob));
    return out;
  } catch (const vips::VError& e) {
    throw ImagingError("encode", "",
                       with_detail("PNG encoding failed", take_vips_error_text(e.what())));
  }
}

}  // namespace glimmora::imaging
