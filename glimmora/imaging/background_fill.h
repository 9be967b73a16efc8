// The background region: what a flood fill from the image's border reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// How the fill may go on beyond its threshold: into a pixel whose squared distance to white is at
// most `white_limit` and whose colour differs from the filled neighbour it is entered from by at
// most `step`. A soft shadow fades in small steps and is followed; an outline is one large step
// and holds the fill back. A negative step turns this off.
struct FillGradient {
  double step = -1.0;
  std::int64_t white_limit = -1;
};

// What the fill writes for each pixel it reaches, so that a caller that sorts those pixels
// further needs no second pass over the picture: `near_white_mark` where the squared distance to
// white is at most `near_white_limit`, and `close_mark` instead where the squared distance to
// `close_colour` is also at most `close_limit` (none when negative); 0 for the other pixels
// reached. The defaults write 1 for every pixel reached. Marks are 0 to 3.
struct FillMarks {
  std::int64_t near_white_limit = 3 * 255 * 255;
  std::uint8_t near_white_mark = 1;
  Rgb close_colour{255, 255, 255};
  double close_limit = -1.0;
  std::uint8_t close_mark = 1;
};

// Where the fill lists the pixels that may lie on the edge of what it marks: the index
// (y · width + x) of every pixel with a mark other than 0 that has an edge neighbour marked 0,
// with other pixels besides, some more than once, in no order: what a caller needs to look at to
// find the edge of the marked region without a pass over the whole picture. The list holds at
// most `cap` entries: a picture whose edge is everywhere (noise) would list several per pixel, so
// beyond the cap the fill stops listing and says the list is not complete; a pass over the marks
// then finds the edge for less memory.
struct FillEdge {
  std::size_t cap = static_cast<std::size_t>(-1);
  std::vector<std::uint32_t> pixels;
  bool complete = true;
};

// One byte per pixel, row after row: 1 (or what `marks` says) where the pixel can be reached from
// the image's border through edge-sharing neighbours that are within `threshold` of `colour` or
// fully transparent (or that `gradient` lets in), 0 elsewhere. Corners do not connect, so a
// one-pixel diagonal outline holds the fill back. `edge`, if given, lists the pixels that may lie
// on the edge of the marked ones (see FillEdge); the picture must then have fewer than 2^32 pixels.
[[nodiscard]] detail::ByteMap fill_from_border(const Image& src, const Rgb& colour,
                                               double threshold, FillGradient gradient = {},
                                               const FillMarks& marks = {},
                                               FillEdge* edge = nullptr);

}  // namespace glimmora::imaging
