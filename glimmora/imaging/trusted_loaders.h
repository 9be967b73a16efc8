// The loaders a user's file may reach: libvips' hardened ones, plus ImageMagick's for BMP files
// that passed their own header check. init_imaging (decode.h) sets the list up.
#pragma once

#include <vips/vips8>

namespace glimmora::imaging::detail {

// The nickname of the highest-priority loader that is not blocked and recognises `source`, or
// nullptr. The source is rewound afterwards, ready for the load.
[[nodiscard]] const char* find_trusted_loader(vips::VSource& source);

// Whether the first bytes at `fd` are those of a format that has a trusted loader here, so that a
// file no loader accepts can be called damaged rather than foreign.
[[nodiscard]] bool looks_like_known_image(int fd);

}  // namespace glimmora::imaging::detail
