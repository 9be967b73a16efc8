// glimmora-cli's standard streams as a picture's source and an icon's destination.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/unique_fd.h"

namespace glimmora::cli {

// The picture on standard input, as a path that the decoder can open: standard input itself
// when it is a file, else a memory file holding everything read from it (kept open in `held`),
// at most MAX_FILE_BYTES. Throws Failure when standard input is a terminal, cannot be read or
// held, or is too long.
[[nodiscard]] std::string standard_input_picture(UniqueFd& held);

// Writes all of `bytes` to standard output; throws Failure when it cannot.
void write_standard_output(std::span<const std::uint8_t> bytes);

}  // namespace glimmora::cli
