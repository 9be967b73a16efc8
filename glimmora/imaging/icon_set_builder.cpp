/*
 * Composes opaque squares for the icon sets, adds the user's note about their white background,
 * and formats size labels.
 */
#include "glimmora/imaging/icon_set_builder.h"

#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/framing.h"

namespace glimmora::imaging::detail {

Image on_backdrop_square(const IconSource& source, int size, int safe) {
  const Image inner = source.subject_square(safe);
  // Pasting comes first, so the flattening fills the margin and the picture's own transparent
  // pixels alike; size 512 with safe 288 leaves 112 px each side.
  return flatten_on(paste_centered(inner, Size{size, size}, NO_WHITE_REMOVAL),
                    source.framing().backdrop());
}

void note_backdrop(const IconSource& source, IconSetFiles& out, std::string_view what) {
  // Only the plate's shape decides: the icon's pixels are not examined, so a fully opaque icon
  // gets the note too.
  if (source.framing().plate == PlateShape::none) {
    out.notes.push_back(
        std::string(what) +
        " are opaque: the icon was put on white (choose a plate colour to change it).");
  }
}

std::string size_text(int size) {
  return std::to_string(size) + "x" + std::to_string(size);
}

}  // namespace glimmora::imaging::detail
