// Making sure what a program printed reached its standard output.
#pragma once

namespace glimmora {

// Flushes std::cout and stdout and closes standard output. Returns the error of the flush or of
// the close (a full disk, /dev/full, a closed pipe), or 0. A program whose output is its result
// must not end with success when that output was lost; call this last, before exiting.
[[nodiscard]] int finish_standard_output();

}  // namespace glimmora
