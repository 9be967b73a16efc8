// RemovalMemory: what one removal of a picture leaves for the next removal of it, and the white
// regions that choices (or a look-up for one) picked on it, with the one call that finds a region
// through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_choices.h"
#include "glimmora/imaging/removal_options.h"

namespace glimmora::imaging {

namespace detail {
class RemovedRows;
}  // namespace detail

// A removal's marks of 0 to 3, four to a byte.
struct PackedMarks {
  std::size_t count = 0;
  std::vector<std::uint8_t> bits;
};

// What a removal finds before its choices apply, kept for the next removal of the same picture
// with the same tolerance, background and edges, and the white regions that choices (or a look-up
// for one) picked on it. Re-making an icon after a click adds a choice only: with
// Background::border it skips the fill from the border that marks the near-white pixels, and in
// both it skips growing again the regions of the choices made before. Holds the background
// estimate and, with Background::border, the marks (two bits per pixel; those of Background::all
// cost one pass, no more than unpacking them), the regions as runs (together at most a 64th as
// many as the picture has pixels), and the picture itself, so that no other picture can take its
// place in memory and be taken for it. Safe to use from several threads.
class RemovalMemory {
 public:
  // Forgets the picture, its marks and its regions.
  void clear();

  // The region at (x, y) of `picture` that RegionFinder finds with the rule of the removal with
  // `limit` (detail::white_limit of its tolerance) and `background`, when it was kept; else none.
  [[nodiscard]] std::shared_ptr<const std::vector<RegionRun>> region(const Image& picture,
                                                                     std::int64_t limit,
                                                                     Background background, int x,
                                                                     int y) const;
  // Keeps that region, dropping the regions of any other picture or rule, and the oldest ones
  // when the runs kept would pass their bound (a region alone beyond it is not kept).
  void keep_region(const Image& picture, std::int64_t limit, Background background, int x, int y,
                   std::shared_ptr<const std::vector<RegionRun>> runs);

 private:
  friend class detail::RemovedRows;
  struct Entry {
    Image picture;
    std::int64_t limit = 0;
    Background background = Background::all;
    bool smooth = false;
    BackgroundEstimate estimate;
    std::shared_ptr<const PackedMarks> marks;
  };
  struct FoundRegion {
    int x = 0;
    int y = 0;
    std::shared_ptr<const std::vector<RegionRun>> runs;
  };
  struct Regions {
    Image picture;
    std::int64_t limit = 0;
    Background background = Background::all;
    std::vector<FoundRegion> found;  // oldest first
    std::size_t runs = 0;            // in all of `found`
  };
  [[nodiscard]] std::optional<Entry> find(const Image& picture, std::int64_t limit,
                                          Background background, bool smooth) const;
  void keep(Entry entry);

  mutable std::mutex lock_;
  std::optional<Entry> entry_;
  std::optional<Regions> regions_;
};

// The region at (x, y) of the picture `finder` looks in, by its rule: the one `memory` kept, or
// else the one `finder` finds, kept in `memory` now. Without a memory it is found.
[[nodiscard]] std::shared_ptr<const std::vector<RegionRun>> region_at(RemovalMemory* memory,
                                                                      RegionFinder& finder, int x,
                                                                      int y);

}  // namespace glimmora::imaging
