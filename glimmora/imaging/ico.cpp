#include "glimmora/imaging/ico.h"

#include <iterator>
#include <stdexcept>

#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/png.h"

namespace glimmora::imaging {

namespace {

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// The 32-bit BMP form of an icon entry: a BITMAPINFOHEADER whose height counts the colour rows
// and the mask rows, bottom-up BGRA rows, then the 1-bit AND mask (set where alpha is 0) with
// rows padded to 32 bits. Fully transparent pixels are written black so that readers that use
// the mask instead of the alpha show nothing there.
std::vector<std::uint8_t> encode_bmp_entry(const Image& img) {
  const int w = img.width();
  const int h = img.height();
  const std::size_t mask_row_bytes = static_cast<std::size_t>((w + 31) / 32) * 4;
  const std::size_t colour_bytes = static_cast<std::size_t>(w) * h * 4;
  const std::size_t mask_bytes = mask_row_bytes * h;
  std::vector<std::uint8_t> out;
  out.reserve(40 + colour_bytes + mask_bytes);
  put32(out, 40);     // biSize
  put32(out, w);      // biWidth
  put32(out, 2 * h);  // biHeight: colour rows and mask rows
  put16(out, 1);      // biPlanes
  put16(out, 32);     // biBitCount
  put32(out, 0);      // biCompression: BI_RGB
  put32(out, static_cast<std::uint32_t>(colour_bytes + mask_bytes));  // biSizeImage
  put32(out, 0);                                                      // biXPelsPerMeter
  put32(out, 0);                                                      // biYPelsPerMeter
  put32(out, 0);                                                      // biClrUsed
  put32(out, 0);                                                      // biClrImportant
  for (int y = h - 1; y >= 0; --y) {
    const std::uint8_t* p = img.row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      if (p[3] == 0) {
        out.insert(out.end(), {0, 0, 0, 0});
      } else {
        out.insert(out.end(), {p[2], p[1], p[0], p[3]});
      }
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    const std::size_t start = out.size();
    out.resize(start + mask_row_bytes, 0);
    const std::uint8_t* p = img.row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      if (p[3] == 0) {
        out[start + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> encode_ico(const Image& img, std::span<const int> sizes) {
  return encode_ico([&img](int side) { return fit_and_pad(img, Size{side, side}); }, sizes);
}

std::vector<std::uint8_t> encode_ico(const SquareMaker& square, std::span<const int> sizes) {
  return encode_ico(
      square, [&square](int side) { return encode_png(square(side)); }, sizes);
}

std::vector<std::uint8_t> encode_ico(const SquareMaker& square, const PngMaker& png,
                                     std::span<const int> sizes) {
  const std::size_t count = sizes.size();
  if (count == 0 || count > 0xffff) {
    throw std::invalid_argument("an icon file holds 1 to 65535 entries");
  }
  std::vector<std::vector<std::uint8_t>> entries;
  entries.reserve(count);
  for (const int size : sizes) {
    if (size < 1 || size > 256) {
      throw std::invalid_argument("icon entries are 1 to 256 pixels wide");
    }
    entries.push_back(size >= 256 ? png(size) : encode_bmp_entry(square(size)));
  }
  std::vector<std::uint8_t> out;
  put16(out, 0);      // reserved
  put16(out, 1);      // type: icon
  put16(out, count);  // number of images
  std::size_t offset = 6 + 16 * count;
  for (std::size_t i = 0; i < count; ++i) {
    const int size = sizes[i];
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));  // width; 0 means 256
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));  // height
    out.push_back(0);                                                  // no palette
    out.push_back(0);                                                  // reserved
    put16(out, 1);                                                     // colour planes
    put16(out, 32);                                                    // bits per pixel
    put32(out, static_cast<std::uint32_t>(entries[i].size()));
    put32(out, static_cast<std::uint32_t>(offset));
    offset += entries[i].size();
  }
  for (const auto& entry : entries) {
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

}  // namespace glimmora::imaging
