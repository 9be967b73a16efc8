#include "glimmora/imaging/bmp_decode.h"

#include <vips/vips8>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "glimmora/imaging/decoded_pixels.h"
#include "glimmora/imaging/error.h"
#include "glimmora/imaging/file_access.h"
#include "glimmora/imaging/load_messages.h"

namespace glimmora::imaging::detail {

namespace {

using vips::VImage;

std::uint32_t le16(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// BMP goes to ImageMagick, the only BMP reader libvips has here. Its header is checked first, so
// that the pixel limit holds before ImageMagick decodes anything, and only as many bytes as such
// a bitmap can need are read.
Image decode_bmp(int fd, off_t file_size) {
  constexpr std::size_t kFileHeader = 14;
  std::array<std::uint8_t, 26> head{};
  if (file_size < static_cast<off_t>(head.size()) ||
      !read_exactly(fd, head.data(), head.size(), 0)) {
    refuse("The BMP file is incomplete.");
  }
  const std::uint32_t info_size = le32(&head[kFileHeader]);
  std::int64_t width = 0;
  std::int64_t height = 0;
  if (info_size == 12) {  // OS/2 BITMAPCOREHEADER
    width = le16(&head[18]);
    height = le16(&head[20]);
  } else if (info_size >= 40 && info_size <= 124) {
    width = static_cast<std::int32_t>(le32(&head[18]));
    height = static_cast<std::int32_t>(le32(&head[22]));
    if (height < 0) {  // rows stored top-down
      height = -height;
    }
  } else {
    refuse("The BMP file's header is damaged.");
  }
  if (width <= 0 || height <= 0) {
    refuse("The BMP file's header is damaged (it declares no pixels).");
  }
  check_pixel_count(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  // Headers, masks and a 256-colour palette, then at most 64 bits a pixel with padded rows;
  // run-length data can run a little longer than plain rows, hence the doubling.
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(width) * 64 + 31) / 32 * 4;
  const std::uint64_t most = kFileHeader + 124 + 16 + 1024 + 2 * row_bytes * height + 4096;
  const std::size_t size = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(file_size), most));
  std::vector<std::uint8_t> data(size);
  if (!read_exactly(fd, data.data(), data.size(), 0)) {
    refuse("The file could not be read to its end.");
  }
  VipsBlob* blob = vips_blob_new(nullptr, data.data(), data.size());
  struct BlobRef {
    VipsBlob* blob;
    ~BlobRef() { vips_area_unref(VIPS_AREA(blob)); }
  } blob_ref{blob};
  VImage loaded;
  try {
    loaded = VImage::magickload_buffer(
        blob, VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("n", 1));
  } catch (const vips::VError& e) {
    refuse(with_detail("The BMP file is damaged or incomplete", vips_text(e)));
  }
  // ImageMagick picks its reader from the content; only its BMP reader is wanted here.
  if (loaded.get_typeof("magick-format") == 0 ||
      std::string_view(loaded.get_string("magick-format")).substr(0, 3) != "BMP") {
    refuse("The file is not an image in a format that can be opened.");
  }
  return finish_decode(loaded);
}

}  // namespace glimmora::imaging::detail
