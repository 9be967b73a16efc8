// The quarter turns and mirrors that glimmora-cli's options ask for, written once for everything
// that turns: the processor's working image, and the orientation that maps the options' points.
#pragma once

#include "cli/options.h"
#include "glimmora/veskel.h"

namespace glimmora::cli {

// Applies the turns of `opt` to `target` in the order the window would: the quarter turns
// clockwise, then the mirror left to right, then the mirror top to bottom. `target` has
// rotate_90(), flip_horizontal() and flip_vertical(), as VeskelProcessor does.
template <class Turnable>
void apply_turns(const Options& opt, Turnable& target) {
  for (int turned = 0; turned < opt.rotate; turned += 90) {
    target.rotate_90();
  }
  if (opt.flip_h)
    target.flip_horizontal();
  if (opt.flip_v)
    target.flip_vertical();
}

// How the working image will lie over a loaded picture of width x height once the turns of
// `opt` are applied.
[[nodiscard]] inline Orientation turned_orientation(const Options& opt, int width, int height) {
  struct Turner {
    Orientation orientation;
    void rotate_90() { orientation = orientation.rotated_90(); }
    void flip_horizontal() { orientation = orientation.mirrored_left_right(); }
    void flip_vertical() { orientation = orientation.mirrored_top_bottom(); }
  } turner{Orientation(width, height)};
  apply_turns(opt, turner);
  return turner.orientation;
}

}  // namespace glimmora::cli
