/*
 * Draws one square picture from a fixed seed and hands it out in memory or as a file per format.
 * Both are made on first request and kept in function-local statics, so later calls return the
 * same objects. The file path goes through reference_photo(), which also runs init_imaging before
 * any libvips call here.
 */
#include "bench/reference_photo.h"

#include <unistd.h>
#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <system_error>

#include "glimmora/imaging/decode.h"

namespace glimmora::bench {

namespace {

namespace fs = std::filesystem;
using imaging::Image;
using imaging::ImageBuffer;

Image make_photo() {
  constexpr int side = kReferenceSide;
  ImageBuffer buf(side, side);
  const int border = side / 20;
  // The xorshift state must start non-zero, since zero would only ever yield zero. It advances
  // once for every pixel, border included, so the noise inside depends on the full row-by-row
  // order.
  std::uint32_t state = 0x9e3779b9u;
  for (int y = 0; y < side; ++y) {
    std::uint8_t* p = buf.row(y);
    for (int x = 0; x < side; ++x, p += 4) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      p[3] = 255;
      if (x < border || y < border || x >= side - border || y >= side - border) {
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(248 + (state >> 29));  // 248..255
        continue;
      }
      const double u = static_cast<double>(x) / side;
      const double v = static_cast<double>(y) / side;
      // The top four bits give 0 to 15, so the noise runs from -8 to 7.
      const int noise = static_cast<int>(state >> 28) - 8;
      const auto channel = [noise](double value) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(value) + noise, 0, 255));
      };
      p[0] = channel(128 + 110 * std::sin(5 * u + 3 * v));
      p[1] = channel(60 + 150 * u * v);
      p[2] = channel(128 + 100 * std::cos(7 * v - 2 * u));
    }
  }
  return std::move(buf).finish();
}

// The files written by this process, by format; removed at exit so that a later run never reads
// a file made from other pixels.
struct WrittenFiles {
  std::map<std::string, std::string> paths;
  ~WrittenFiles() {
    std::error_code ec;
    for (const auto& [format, path] : paths)
      fs::remove(path, ec);
  }
};

}  // namespace

const Image& reference_photo() {
  static const Image image = [] {
    imaging::init_imaging("glimmora_bench");
    return make_photo();
  }();
  return image;
}

const std::string& reference_photo_file(const std::string& format) {
  static WrittenFiles written;
  const auto found = written.paths.find(format);
  if (found != written.paths.end())
    return found->second;
  // new_from_memory does not copy: it reads these pixels when the file is written, which works
  // because the image is static. It expects packed rows, so the stride has to equal width times 4.
  const Image& img = reference_photo();
  // The picture is opaque: its files carry RGB, as a camera's would.
  const vips::VImage rgb =
      vips::VImage::new_from_memory(const_cast<std::uint8_t*>(img.row(0)),
                                    img.stride() * static_cast<std::size_t>(img.height()),
                                    img.width(), img.height(), 4, VIPS_FORMAT_UCHAR)
          .extract_band(0, vips::VImage::option()->set("n", 3));
  const fs::path path =
      fs::temp_directory_path() / ("glimmora-bench-" + std::to_string(::getpid()) + "." + format);
  // libvips parses the bracketed suffix as save options, not as part of the name, so the map below
  // keeps the path without it. A map's nodes stay put, so references returned earlier survive
  // later formats.
  const std::string options = format == "png" ? "" : "[Q=90]";
  rgb.write_to_file((path.string() + options).c_str());
  return written.paths.emplace(format, path.string()).first->second;
}

}  // namespace glimmora::bench
