// Helpers shared by the imaging tests: small generated images, conversions to and from libvips
// (an independent encoder and decoder), pixel comparisons and shell commands; with the shared
// file helpers and the unprivileged run from tests/support.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include <vips/vips8>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/image.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_as_nobody.h"
#include "tests/support/temp_dir.h"

namespace glimmora::imaging::testing {

using fixtures::bar_image;
using fixtures::ChildResult;
using fixtures::gradient_image;
using fixtures::make_image;
using fixtures::NOBODY;
using fixtures::read_bytes;
using fixtures::Rgba;
using fixtures::run_as_nobody;
using fixtures::TempDir;
using fixtures::write_bytes;

inline Rgba pixel_at(const Image& img, int x, int y) {
  const std::uint8_t* p = img.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// "rgba(r, g, b, a)" for messages.
inline std::string describe(const Rgba& c) {
  return "rgba(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " +
         std::to_string(c[2]) + ", " + std::to_string(c[3]) + ")";
}

inline Image solid(int w, int h, Rgba c) {
  return make_image(w, h, [c](int, int) { return c; });
}

// A smooth opaque picture (resizing it must agree with libvips' own Lanczos3 reduction).
inline Image smooth(int w, int h) {
  return make_image(w, h, [w, h](int x, int y) {
    const double u = double(x) / w;
    const double v = double(y) / h;
    return Rgba{static_cast<std::uint8_t>(127.5 + 127.5 * std::sin(6.0 * u + 2.0 * v)),
                static_cast<std::uint8_t>(255.0 * u * v),
                static_cast<std::uint8_t>(127.5 + 127.5 * std::cos(9.0 * v)), 255};
  });
}

// A libvips image holding a copy of `data`: w x h pixels of `bands` bands in `format`.
inline vips::VImage to_vips(const std::vector<std::uint8_t>& data, int w, int h, int bands,
                            VipsBandFormat format) {
  init_imaging(nullptr);
  VipsImage* img = vips_image_new_from_memory_copy(data.data(), data.size(), w, h, bands, format);
  if (img == nullptr) {
    throw vips::VError();
  }
  return vips::VImage(img);
}

// The image as an sRGB libvips image with alpha.
inline vips::VImage to_vips(const Image& img) {
  return to_vips(img.to_vector(), img.width(), img.height(), 4, VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The pixels of a 4-band 8-bit libvips image, computed now.
inline Image from_vips(const vips::VImage& v) {
  if (v.bands() != 4 || v.format() != VIPS_FORMAT_UCHAR) {
    throw std::invalid_argument("from_vips needs 4 bands of 8 bits");
  }
  std::size_t size = 0;
  void* data = v.write_to_memory(&size);
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(data),
                                  static_cast<std::uint8_t*>(data) + size);
  g_free(data);
  return Image::from_vector(v.width(), v.height(), std::move(bytes));
}

// Deterministic pseudo-random bytes (xorshift), so failures reproduce.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed | 1u) {}
  std::uint8_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<std::uint8_t>(state_ >> 24);
  }

 private:
  std::uint32_t state_;
};

// The largest difference of any channel between two images of the same size.
inline int max_channel_difference(const Image& a, const Image& b) {
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  int worst = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
    for (int x = 0; x < std::min(a.width(), b.width()) * 4; ++x) {
      worst = std::max(worst, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
    }
  }
  return worst;
}

// Whether two images have the same size and the same pixels; on a difference, the message names
// the sizes or the first differing pixel with both values.
inline ::testing::AssertionResult same_pixels(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) {
    return ::testing::AssertionFailure() << "sizes differ: " << a.width() << " x " << a.height()
                                         << " against " << b.width() << " x " << b.height();
  }
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const Rgba pa = pixel_at(a, x, y);
      const Rgba pb = pixel_at(b, x, y);
      if (pa != pb) {
        return ::testing::AssertionFailure()
               << "first difference at (" << x << ", " << y << "): " << describe(pa) << " against "
               << describe(pb);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs a shell command line, returning its exit status and standard output.
inline ChildResult run_command(const std::string& command) {
  ChildResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return result;
  }
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
    result.output.append(buf, n);
  }
  const int status = ::pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace glimmora::imaging::testing
