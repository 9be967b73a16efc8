#include "glimmora/imaging/png_checksums.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "glimmora/imaging/file_access.h"
#include "glimmora/imaging/load_messages.h"

namespace glimmora::imaging::detail {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

}  // namespace

// Every PNG chunk ends in a checksum of its type and data. libvips' loader checks them only as
// far as it happens to read before the last row is delivered, so whether damage in the last
// image data chunk was noticed depended on timing: the same file opened one time and was refused
// the next. The critical chunks (those the pixels depend on: header, palette, image data, end)
// are checked here first, in full. A chunk that runs past the end of the file is left to the
// loader, which reports the file as incomplete; ancillary chunks are left to it too (it drops a
// damaged one, as PNG readers do).
void check_png_checksums(int fd, off_t file_size) {
  constexpr off_t kSignature = 8;
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<std::uint8_t> block;
  off_t at = kSignature;
  while (at + 12 <= file_size) {
    std::array<std::uint8_t, 8> head{};
    if (!read_exactly(fd, head.data(), head.size(), at)) {
      return;
    }
    const std::uint32_t length = be32(head.data());
    if (length > 0x7fffffffU || at + 12 + static_cast<off_t>(length) > file_size) {
      return;
    }
    const std::string type(head.begin() + 4, head.end());
    const bool critical = (head[4] & 0x20) == 0;
    if (critical) {
      uLong crc = crc32(0L, head.data() + 4, 4);
      block.resize(std::min<std::size_t>(length, kBlock));
      for (std::uint32_t done = 0; done < length;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(length - done, kBlock));
        if (!read_exactly(fd, block.data(), n, at + 8 + done)) {
          return;
        }
        crc = crc32(crc, block.data(), n);
        done += n;
      }
      std::array<std::uint8_t, 4> stored{};
      if (!read_exactly(fd, stored.data(), stored.size(), at + 8 + length)) {
        return;
      }
      if (crc != be32(stored.data())) {
        const bool named = std::all_of(type.begin(), type.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
        refuse("The image file is damaged or incomplete (" + (named ? type : "a chunk") +
               ": CRC error).");
      }
    }
    if (type == "IEND") {
      return;
    }
    at += 12 + static_cast<off_t>(length);
  }
}

}  // namespace glimmora::imaging::detail
