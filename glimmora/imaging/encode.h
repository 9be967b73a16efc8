// What writing an icon file takes: PNG and ICO encoding and the atomic file writer.
#pragma once

#include "common/atomic_write.h"
#include "glimmora/imaging/ico.h"
#include "glimmora/imaging/png.h"

namespace glimmora::imaging {

// The writer lives in the common library; the encoders' callers reach it under this name too.
using glimmora::LinkHandling;
using glimmora::write_file_atomically;

}  // namespace glimmora::imaging
