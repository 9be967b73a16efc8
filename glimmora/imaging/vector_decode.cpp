#include "glimmora/imaging/vector_decode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "glimmora/imaging/file_access.h"
#include "glimmora/imaging/limits.h"
#include "glimmora/imaging/load_messages.h"

namespace glimmora::imaging::detail {

namespace {

// Reads a whole SVG document; the size limit holds before anything is read.
std::string read_document(int fd, off_t file_size) {
  if (static_cast<std::uint64_t>(file_size) > MAX_SVG_BYTES) {
    refuse("The SVG document is too large: it is longer than 10 MB.");
  }
  std::string text(static_cast<std::size_t>(file_size), '\0');
  if (!read_exactly(fd, reinterpret_cast<std::uint8_t*>(text.data()), text.size(), 0)) {
    refuse("The file could not be read to its end.");
  }
  return text;
}

}  // namespace

// An SVG document is drawn by librsvg in a fenced process of its own (svg_child.h), from memory,
// so the document can read no other file and its cost ends that process, not this one.
std::optional<Picture> decode_vector(int fd, off_t file_size, int reduce_to) {
  std::array<char, 4096> head{};
  const std::size_t n = static_cast<std::size_t>(std::min<off_t>(file_size, head.size()));
  if (!read_exactly(fd, reinterpret_cast<std::uint8_t*>(head.data()), n, 0)) {
    return std::nullopt;
  }
  const std::string_view start(head.data(), n);
  const bool packed = looks_like_gzip(start);
  if (!packed && !looks_like_svg(start)) {
    return std::nullopt;
  }
  std::optional<VectorDocument> doc = read_vector_document(read_document(fd, file_size));
  if (!doc) {
    refuse("The file is not an image in a format that can be opened.");
  }
  if (reduce_to > 0) {
    return Picture{render_vector(*doc, scale_for_side(*doc, reduce_to)), std::nullopt};
  }
  Image image = render_working_picture(*doc);
  return Picture{std::move(image), std::move(doc)};
}

}  // namespace glimmora::imaging::detail
