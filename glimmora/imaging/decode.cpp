/*
 * Reads an image by trying kinds of file in a fixed order: BMP by its first two bytes, then vector
 * documents, then the libvips loader found for the content. The public functions share one route
 * through decode_any and differ in the size limit they pass and in whether a vector document is
 * handed back. Load and imaging errors leave decode_any with the path attached.
 */
#include "glimmora/imaging/decode.h"

#include <vips/vips8>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "glimmora/imaging/bmp_decode.h"
#include "glimmora/imaging/decoded_pixels.h"
#include "glimmora/imaging/file_access.h"
#include "glimmora/imaging/load_messages.h"
#include "glimmora/imaging/png_checksums.h"
#include "glimmora/imaging/trusted_loaders.h"
#include "glimmora/imaging/vector_decode.h"

namespace glimmora::imaging {

namespace {

using detail::check_pixel_count;
using detail::read_exactly;
using detail::refuse;
using detail::vips_text;
using vips::VImage;

// `reduce_to` > 0: decode only as large as needed to fit inside reduce_to x reduce_to.
Image decode_source(int fd, int reduce_to) {
  vips::VSource source = vips::VSource::new_from_descriptor(fd);
  const char* loader = detail::find_trusted_loader(source);
  if (loader == nullptr) {
    // No loader took the file, so this check only picks the message: a damaged image or not an
    // image at all.
    if (detail::looks_like_known_image(fd)) {
      refuse("The image file is damaged or incomplete (its header cannot be read).");
    }
    refuse("The file is not an image in a format that can be opened.");
  }
  VImage loaded;
  try {
    // Sequential access streams the pixels once from top to bottom, and fail_on turns a cut-off
    // file into an error instead of a partly filled picture.
    VImage::call(loader, VImage::option()
                             ->set("source", source)
                             ->set("out", &loaded)
                             ->set("access", VIPS_ACCESS_SEQUENTIAL)
                             ->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
  } catch (const vips::VError& e) {
    refuse(with_detail("The image file is damaged or incomplete", vips_text(e)));
  }
  if (reduce_to > 0) {
    // The header's size is checked before any pixel is decoded; then libvips' thumbnail path
    // decodes JPEG and WebP at a reduced scale and shrinks other formats while they load.
    check_pixel_count(loaded.width(), loaded.height());
    (void)vips_source_rewind(source.get_source());
    // With reduce_to 256, a 4000 x 3000 picture becomes 256 x 192, while a 100 x 50 one keeps its
    // size. no_rotate leaves the turning to finish_decode, which reads the orientation itself.
    try {
      loaded = VImage::thumbnail_source(source, reduce_to,
                                        VImage::option()
                                            ->set("height", reduce_to)
                                            ->set("size", VIPS_SIZE_DOWN)
                                            ->set("no_rotate", true));
    } catch (const vips::VError& e) {
      refuse(with_detail("The image file is damaged or incomplete", vips_text(e)));
    }
  }
  return detail::finish_decode(loaded);
}

Picture decode_path(const std::string& path, int reduce_to) {
  const detail::OpenedFile file = detail::open_picture_file(path);
  const int fd = file.fd.get();
  std::array<std::uint8_t, 2> magic{};
  if (file.size >= 2 && read_exactly(fd, magic.data(), magic.size(), 0) && magic[0] == 'B' &&
      magic[1] == 'M') {
    return {detail::decode_bmp(fd, file.size), std::nullopt};
  }
  // An empty result means the file is no vector document, and the raster route below goes on.
  if (std::optional<Picture> vector = detail::decode_vector(fd, file.size, reduce_to)) {
    return *std::move(vector);
  }
  std::array<std::uint8_t, 8> signature{};
  constexpr std::array<std::uint8_t, 8> kPng{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The reduced decode only shows a first preview; the full decode that follows checks the file.
  if (reduce_to == 0 && read_exactly(fd, signature.data(), signature.size(), 0) &&
      signature == kPng) {
    detail::check_png_checksums(fd, file.size);
  }
  // Catches libvips errors that decode_source did not word itself; a LoadError is no VError and
  // passes through unchanged.
  try {
    return {decode_source(fd, reduce_to), std::nullopt};
  } catch (const vips::VError& e) {
    refuse(with_detail("The image could not be read", vips_text(e)));
  }
}

Picture decode_any(const std::string& path, int max_size) {
  init_imaging(nullptr);
  detail::take_warnings();  // what an earlier operation left says nothing about this file
  try {
    return decode_path(path, max_size);
  } catch (const LoadError& e) {
    // LoadError derives from ImagingError, so it has to be caught first or it would leave as the
    // base type.
    throw LoadError(path, e.what());
  } catch (const ImagingError& e) {
    throw ImagingError(e.step(), path, e.what());
  }
}

}  // namespace

Image decode_file(const std::string& path) {
  return decode_any(path, 0).image;
}

Picture decode_picture(const std::string& path) {
  return decode_any(path, 0);
}

// A max_size of 0 takes the same full decode as decode_file, PNG checksum test included.
Image decode_file_reduced(const std::string& path, int max_size) {
  return decode_any(path, max_size).image;
}

}  // namespace glimmora::imaging
