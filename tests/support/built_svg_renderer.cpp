// Linked into every test and benchmark program: they run from folders of their own, not beside
// the SVG renderer, so they use the one this build made (its path is fixed when they are built).
#include "glimmora/imaging/svg_child.h"

namespace {

const bool chosen = [] {
  glimmora::imaging::use_svg_renderer(GLIMMORA_BUILT_SVG_RENDERER);
  return true;
}();

}  // namespace
