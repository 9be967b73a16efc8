// The checksums of a PNG file's critical chunks, checked in full before the file is decoded.
#pragma once

#include <sys/types.h>

namespace glimmora::imaging::detail {

// Refuses (LoadError) a PNG file whose header, palette, image data or end chunk does not match its
// checksum. A chunk that runs past the end of the file, and every ancillary chunk, is left to the
// loader.
void check_png_checksums(int fd, off_t file_size);

}  // namespace glimmora::imaging::detail
