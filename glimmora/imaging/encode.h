// What writing an icon file takes: PNG and ICO encoding and the atomic file writer.
#pragma once

#include "glimmora/imaging/atomic_write.h"
#include "glimmora/imaging/ico.h"
#include "glimmora/imaging/png.h"
