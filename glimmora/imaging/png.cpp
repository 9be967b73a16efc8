// PNG files. Photographs and soft shading are written by our own small writer: each row gets the
// PNG filter whose output has the smallest sum of magnitudes, which shrinks a photograph by a third
// or more against unfiltered rows, and libdeflate compresses the rows (a photograph's icon in
// about half the time libvips' writer takes). Flat artwork, where filters gain nothing and zlib is
// fast already, and pictures too large to hold twice in memory go through libvips' writer
// (unfiltered rows, zlib). A picture that looks flat (a photograph's icon with much transparency
// around it does too) is written by whichever writer compresses a sample of its rows better.
#include "glimmora/imaging/png.h"

#include <libdeflate.h>
#include <vips/vips8>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/error.h"

namespace glimmora::imaging {

namespace {

// Pictures of up to this many bytes of pixels are written in memory (a 4096 x 4096 picture).
constexpr std::size_t kInMemoryLimit = std::size_t{64} << 20;

// libdeflate's level for filtered rows: its files are within 4 % of level 6's, in two thirds of
// the time.
constexpr int kLevel = 4;

enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

// `cur` filtered with `filter` into `out`, `up` being the row above (zeros above the first row);
// returns the sum of the output's magnitudes, its bytes read as signed.
std::uint64_t filter_row(Filter filter, const std::uint8_t* cur, const std::uint8_t* up,
                         std::size_t n, std::uint8_t* out) {
  constexpr std::size_t bpp = 4;
  switch (filter) {
    case kNone:
      std::memcpy(out, cur, n);
      break;
    case kSub:
      std::memcpy(out, cur, bpp);
      for (std::size_t i = bpp; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]);
      }
      break;
    case kUp:
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(cur[i] - up[i]);
      }
      break;
    case kAverage:
      for (std::size_t i = 0; i < bpp; ++i) {
        out[i] = static_cast<std::uint8_t>(cur[i] - (up[i] >> 1));
      }
      for (std::size_t i = bpp; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(cur[i] - ((cur[i - bpp] + up[i]) >> 1));
      }
      break;
    case kPaeth:
      for (std::size_t i = 0; i < bpp; ++i) {
        out[i] = static_cast<std::uint8_t>(cur[i] - up[i]);
      }
      for (std::size_t i = bpp; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(cur[i] - paeth(cur[i - bpp], up[i], up[i - bpp]));
      }
      break;
  }
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::int8_t>(out[i]);
    sum += static_cast<std::uint64_t>(v < 0 ? -v : v);
  }
  return sum;
}

// The image data of `img` before compression: each row led by the byte of the filter chosen for it.
std::vector<std::uint8_t> filtered_rows(const Image& img) {
  const std::size_t n = static_cast<std::size_t>(img.width()) * 4;
  std::vector<std::uint8_t> out((n + 1) * static_cast<std::size_t>(img.height()));
  const std::vector<std::uint8_t> zeros(n, 0);
  std::array<std::vector<std::uint8_t>, 5> tries;
  for (auto& t : tries) {
    t.resize(n);
  }
  for (int y = 0; y < img.height(); ++y) {
    std::uint8_t* line = out.data() + static_cast<std::size_t>(y) * (n + 1);
    const std::uint8_t* up = y > 0 ? img.row(y - 1) : zeros.data();
    if (std::memcmp(img.row(y), up, n) == 0) {
      // A row the same as the one above writes zeros only, the least any filter can: None for a
      // row of zeros (the first filter to do so), else Up (None and Sub write zeros for a row of
      // zeros only).
      line[0] = std::all_of(img.row(y), img.row(y) + n, [](std::uint8_t v) { return v == 0; })
                    ? kNone
                    : kUp;
      std::memset(line + 1, 0, n);
      continue;
    }
    Filter best = kNone;
    std::uint64_t best_sum = 0;
    for (const Filter f : {kNone, kSub, kUp, kAverage, kPaeth}) {
      const std::uint64_t sum = filter_row(f, img.row(y), up, n, tries[f].data());
      if (f == kNone || sum < best_sum) {
        best = f;
        best_sum = sum;
      }
    }
    line[0] = best;
    std::memcpy(line + 1, tries[best].data(), n);
  }
  return out;
}

// Whether at least half of the pixels repeat the one to their left: flat artwork, whose unfiltered
// rows compress smaller than filtered ones and fast.
bool mostly_flat(const Image& img) {
  if (img.width() < 2) {
    return false;
  }
  std::uint64_t repeats = 0;
  for (int y = 0; y < img.height(); ++y) {
    const std::uint8_t* row = img.row(y);
    for (int x = 1; x < img.width(); ++x) {
      repeats += std::memcmp(row + 4 * x, row + 4 * (x - 1), 4) == 0 ? 1 : 0;
    }
  }
  return 2 * repeats >= static_cast<std::uint64_t>(img.width() - 1) * img.height();
}

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// This thread's compressor: made once per thread, as its tables are large and would be mapped
// afresh for each small icon.
libdeflate_compressor* compressor() {
  thread_local std::unique_ptr<libdeflate_compressor, FreeCompressor> made;
  if (!made) {
    made.reset(libdeflate_alloc_compressor(kLevel));
    if (!made) {
      throw std::bad_alloc();
    }
  }
  return made.get();
}

std::vector<std::uint8_t> zlib_compress(const std::vector<std::uint8_t>& data) {
  libdeflate_compressor* c = compressor();
  std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(c, data.size()));
  const std::size_t length =
      libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size());
  if (length == 0) {
    throw ImagingError("encode", "", "PNG encoding failed");
  }
  out.resize(length);
  return out;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24),
                                 static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), bytes, bytes + 4);
}

void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
               std::size_t length) {
  put_be32(out, static_cast<std::uint32_t>(length));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (length > 0) {
    out.insert(out.end(), data, data + length);
  }
  put_be32(out, libdeflate_crc32(0, out.data() + start, length + 4));
}

}  // namespace

namespace detail {

std::vector<std::uint8_t> encode_png_in_memory(const Image& img) {
  const std::vector<std::uint8_t> idat = zlib_compress(filtered_rows(img));
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.reserve(idat.size() + 64);
  std::vector<std::uint8_t> header;
  put_be32(header, static_cast<std::uint32_t>(img.width()));
  put_be32(header, static_cast<std::uint32_t>(img.height()));
  // 8 bits per channel, RGBA, deflate, the standard filters, not interlaced.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  put_chunk(out, "IHDR", header.data(), header.size());
  put_chunk(out, "IDAT", idat.data(), idat.size());
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

std::vector<std::uint8_t> encode_png_streamed(const Image& img) {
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

}  // namespace detail

namespace {

// Rows in bands of kSampleBand, one band of every kSampleEvery, spread over the picture: enough
// to show which writer compresses it better, with the Up and Paeth filters seeing real rows above.
constexpr int kSampleBand = 8;
constexpr int kSampleEvery = 4;

Image row_sample(const Image& img) {
  std::vector<int> rows;
  for (int band = 0; band * kSampleBand < img.height(); band += kSampleEvery) {
    for (int y = band * kSampleBand; y < std::min(img.height(), (band + 1) * kSampleBand); ++y) {
      rows.push_back(y);
    }
  }
  ImageBuffer out(img.width(), static_cast<int>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::memcpy(out.row(static_cast<int>(i)), img.row(rows[i]), out.stride());
  }
  return std::move(out).finish();
}

// Whether the unfiltered writer compresses `img` at least as well as the filtered one. Flat
// artwork is; a photograph with much transparency around it repeats pixels as often, but its
// opaque part compresses far better filtered: both writers are tried on a sample of its rows.
bool unfiltered_is_smaller(const Image& img) {
  if (!mostly_flat(img)) {
    return false;
  }
  if (img.height() <= 2 * kSampleBand * kSampleEvery) {
    return detail::encode_png_streamed(img).size() <= detail::encode_png_in_memory(img).size();
  }
  const Image sample = row_sample(img);
  return detail::encode_png_streamed(sample).size() <= detail::encode_png_in_memory(sample).size();
}

}  // namespace

std::vector<std::uint8_t> encode_png(const Image& img) {
  if (img.empty()) {
    throw std::invalid_argument("an image without pixels cannot be encoded");
  }
  const std::size_t raw = static_cast<std::size_t>(img.width()) * img.height() * 4;
  return raw > kInMemoryLimit || unfiltered_is_smaller(img) ? detail::encode_png_streamed(img)
                                                            : detail::encode_png_in_memory(img);
}

}  // namespace glimmora::imaging
