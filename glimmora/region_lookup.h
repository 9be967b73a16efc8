// RegionLookup: what the last make leaves for finding, from a pixel of its icon, the white
// region a click there would flip, with the region found last and its overlay.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "glimmora/imaging/image.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/removal_choices.h"
#include "glimmora/imaging/removal_memory.h"
#include "glimmora/orientation.h"

namespace glimmora {

// What a click at one pixel of the last made icon would do.
struct RegionHit {
  // The choice the click adds: source coordinates, and the verb that flips the region (remove
  // when it is kept now, keep when it is removed now).
  imaging::RemovalChoice choice;
  // The size of the last made icon: the region's pixels tinted, with a one-pixel darker
  // outline; alpha 0 everywhere else.
  imaging::Image overlay;
  // The region reaches the edge of the cropped picture: it is the white background around the
  // subject, which a kept choice turns into a white plate.
  bool outer = false;
  // The region is a shadow on the paper (with shadows removed), not a white one.
  bool shadow = false;
};

// How one make went from the source picture to its icon, recorded by the make: the one mapping
// that takes a pixel of the icon down to the cropped picture it shows and to the source point
// behind it.
struct IconMapping {
  imaging::Image cropped;    // a view of the working image at trace.crop
  imaging::IconTrace trace;  // icon -> cropped, and what the removal did there
  imaging::RegionRule rule;  // how the regions of the cropped picture grow
  Orientation orientation;   // working -> source

  // The source point behind pixel (x, y) of the cropped picture.
  [[nodiscard]] std::pair<int, int> to_source(int x, int y) const;
};

class RegionLookup {
 public:
  RegionLookup();
  ~RegionLookup();
  RegionLookup(const RegionLookup&) = delete;
  RegionLookup& operator=(const RegionLookup&) = delete;

  // Takes the mapping of a new make, or forgets the last one.
  void remember(std::shared_ptr<const IconMapping> made);
  void forget();

  // What a click at pixel (icon_x, icon_y) of the last made icon would do; none without a make,
  // off the icon, or where the pixel is neither near-white nor (with shadows removed) a shadow
  // on the paper. Regions are taken from `memory` and
  // kept in it, so that the click's make finds the region shown. Safe from any thread.
  [[nodiscard]] std::optional<RegionHit> at_icon(int icon_x, int icon_y,
                                                 imaging::RemovalMemory& memory) const;

 private:
  struct Cache;

  mutable std::mutex lock_;
  std::shared_ptr<const IconMapping> made_;
  std::unique_ptr<Cache> cache_;
};

}  // namespace glimmora
