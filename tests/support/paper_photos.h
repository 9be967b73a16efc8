// Generated photographs on paper, with the truth they were made from: a subject cut out with
// alpha, laid on lit paper with its noise, with or without a soft shadow, saved as JPEG. Small and
// deterministic, for the removal's tests and for tuning its rules on photographs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "glimmora/imaging/image.h"

namespace glimmora::testing {

enum class PaperSubject {
  textured_disc,  // a coloured disc with texture and shading
  white_object,   // a white, textured, shaded disc: white like the paper, not flat like it
  grey_object,    // a grey textured disc standing on its own contact shadow
};

enum class PaperShadow {
  none,
  drop,     // a soft copy of the subject's shape, offset down and to the right
  contact,  // a dark flat ellipse under the subject, fading out
};

struct PaperPhotoRecipe {
  int side = 160;
  PaperSubject subject = PaperSubject::textured_disc;
  PaperShadow shadow = PaperShadow::none;
  std::array<std::uint8_t, 3> paper{255, 255, 255};
  // The paper's light falls off by this many levels from the middle to the corners.
  int falloff = 0;
  // The JPEG quality the photograph is saved at; 0 keeps it as it is (noise only).
  int jpeg_quality = 0;
  unsigned seed = 1;
};

struct PaperPhoto {
  imaging::Image photo;  // opaque
  imaging::Image truth;  // the subject alone, with alpha
};

[[nodiscard]] PaperPhoto paper_photo(const PaperPhotoRecipe& recipe);

// "textured_disc on 245,245,240, drop shadow, q80" and the like.
[[nodiscard]] std::string describe(const PaperPhotoRecipe& recipe);

// How a removal's result `out` compares with the `truth` it should give.
// The mean absolute difference of their colours laid over `under`, per channel.
[[nodiscard]] double error_over(const imaging::Image& out, const imaging::Image& truth,
                                const std::array<double, 3>& under);
// The share of the truth's opaque pixels (alpha 250 and up) that come out below alpha 128.
[[nodiscard]] double holes(const imaging::Image& out, const imaging::Image& truth);

}  // namespace glimmora::testing
