// Photographs on white, made to measure: a subject (a picture with alpha) laid on paper as a
// camera sees it on a table. The paper is white or off-white, evenly lit or brighter in the
// middle as under a lamp; the subject may cast a soft drop shadow or a contact shadow; the sensor
// adds noise and the picture may go through JPEG. Each scene keeps its truth, the subject alone,
// so that a removal can be measured against it. Deterministic: the same seed gives the same
// pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glimmora/imaging/image.h"

namespace glimmora::fixtures {

// The paper's level (the same in R, G and B) at its corners and in its middle; in between it
// brightens smoothly from the corners to the middle, as a lamp above a sheet lights it. Equal
// levels make evenly lit paper.
struct Paper {
  int corners = 255;
  int middle = 255;
};
inline constexpr Paper kWhitePaper{255, 255};
inline constexpr Paper kOffWhitePaper{245, 245};
inline constexpr Paper kLitPaper{250, 255};

// The shadow the subject casts on the paper: a blurred, offset, darkened copy of its alpha
// multiplied into the paper (never into the subject).
enum class Shadow {
  none,
  drop,     // soft and wide, offset down and to the right, as from a lamp to one side
  contact,  // tight and dark, just below the subject, where it rests on the paper
};

struct Laying {
  Paper paper = kWhitePaper;
  Shadow shadow = Shadow::none;
  // Standard deviation of the sensor noise, in levels, drawn for each channel of each pixel of
  // the whole picture, subject included.
  double noise = 1.5;
  // 0: the picture is left as laid; else it goes through a JPEG encoder at this quality.
  int jpeg_quality = 0;
  // Paper around the subject on each side, as a share of the subject's larger side; wide enough
  // for either shadow.
  double margin = 0.25;
  std::uint64_t seed = 1;
};

struct PhotoScene {
  imaging::Image picture;  // opaque, as a camera gives it
  imaging::Image truth;    // the subject alone at its place in the picture, transparent elsewhere
  imaging::Box box;        // the truth's pixels with alpha > 0 (empty when there is no subject)
};

// `subject` laid on paper as `laying` says.
[[nodiscard]] PhotoScene lay_on_paper(const imaging::Image& subject, const Laying& laying);

// The picture encoded as a baseline JPEG at `quality` by libvips (which subsamples the chroma
// below quality 90, as cameras and most programs do) and decoded again; alpha becomes 255.
[[nodiscard]] imaging::Image jpeg_round_trip(const imaging::Image& picture, int quality);

// Generated subjects, each with an anti-aliased edge one pixel wide:
// a disc of `diameter` pixels in a saturated orange, shaded like a ball lit from the top left,
// with a fine grain;
[[nodiscard]] imaging::Image textured_disc(int diameter, std::uint64_t seed);
// a white object (a rounded box) whose body is 233 to 254, shaded and grained like a white cup:
// all of it is near-white, and its lightest corner is within a few levels of white paper;
[[nodiscard]] imaging::Image textured_white_object(int width, int height, std::uint64_t seed);
// a mid-grey object (a rounded box, 100 to 130) with a grain, like the body of a grey car;
[[nodiscard]] imaging::Image grey_object(int width, int height, std::uint64_t seed);
// nothing: a fully transparent picture, for paper alone.
[[nodiscard]] imaging::Image no_subject(int width, int height);

struct NamedScene {
  std::string name;
  Laying laying;  // how the subject was laid
  PhotoScene scene;
};

// The table of generated photographs the tests use (each well under 200 x 200 pixels):
// a textured disc on white and on off-white paper, without a shadow, with a drop shadow and with
// a contact shadow, each as JPEG at quality 80 and 95; the disc on unevenly lit paper as JPEG at
// quality 80; a textured white object on white; a grey object on its own contact shadow; paper
// with noise only; unevenly lit paper alone, as JPEG at quality 80.
[[nodiscard]] std::vector<NamedScene> photo_scenes();

}  // namespace glimmora::fixtures
