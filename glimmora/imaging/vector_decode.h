// SVG documents among a user's files: recognised by their first bytes and drawn from the vector.
#pragma once

#include <sys/types.h>

#include <optional>

#include "glimmora/imaging/decode.h"

namespace glimmora::imaging::detail {

// The picture of the SVG document (plain or gzip-compressed) open at `fd`: its rendering at
// VECTOR_WORKING_SIDE with the document kept, or with `reduce_to` > 0 only a rendering that fits
// inside reduce_to x reduce_to. None when the file does not start like an SVG document; refuses
// (LoadError) one that does but cannot be read.
[[nodiscard]] std::optional<Picture> decode_vector(int fd, off_t file_size, int reduce_to);

}  // namespace glimmora::imaging::detail
