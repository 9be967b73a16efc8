// Opening a user's picture file safely: only a regular file is opened, within the size limits,
// and its bytes are read at known offsets, so that the loaders still find it at its start.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/unique_fd.h"

namespace glimmora::imaging::detail {

struct OpenedFile {
  UniqueFd fd;
  off_t size = 0;
};

// Opens the regular file at `path` for reading. Refuses (LoadError) a missing or unreadable file,
// anything but a regular file, an empty file and one longer than MAX_FILE_BYTES.
[[nodiscard]] OpenedFile open_picture_file(const std::string& path);

// Opens `path` read-only without waiting: should it be a named pipe, open must not wait for a
// writer. Returns an invalid descriptor on failure, with errno set.
[[nodiscard]] UniqueFd open_without_waiting(const std::string& path);

// Reads exactly `size` bytes at `offset`; false when the file ends first or the read fails.
[[nodiscard]] bool read_exactly(int fd, std::uint8_t* buf, std::size_t size, off_t offset);

// Refuses an image whose header declares more than MAX_PIXELS pixels.
void check_pixel_count(std::uint64_t width, std::uint64_t height);

}  // namespace glimmora::imaging::detail
