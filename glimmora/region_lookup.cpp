#include "glimmora/region_lookup.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace glimmora {

std::pair<int, int> IconMapping::to_source(int x, int y) const {
  return orientation.to_source(trace.crop.left + x, trace.crop.top + y);
}

// The region at_icon found last and its overlay, so that pointer motion within one region costs
// a look-up.
struct RegionLookup::Cache {
  std::mutex lock;
  std::shared_ptr<const IconMapping> made;
  std::vector<std::uint8_t> member;  // one byte per pixel of the cropped picture, 1 in the region
  std::vector<imaging::RegionRun> region;  // the region's runs, to clear `member` when it changes
  std::optional<imaging::RegionFinder> finder;  // on made->cropped
  imaging::Image overlay;
  bool outer = false;   // the region reaches the cropped picture's edge
  bool shadow = false;  // the region is a shadow on the paper

  // Finds the white region at (x, y) of the cropped picture and draws its overlay.
  void take_region(int x, int y, imaging::RemovalMemory& memory);
  // Finds the shadow at (x, y) and draws its overlay; false when there is none.
  bool take_shadow(int x, int y);
  // Forgets the region found last.
  void clear_member();
};

namespace {

constexpr std::array<std::uint8_t, 4> kRegionTint{40, 120, 255, 110};
constexpr std::array<std::uint8_t, 4> kRegionOutline{0, 50, 170, 255};

// The overlay of the region marked in `member` for an icon made as `trace` says: the icon pixels
// that show a pixel of the region tinted, those of them beside one that does not outlined.
imaging::Image region_overlay(const imaging::IconTrace& trace,
                              const std::vector<std::uint8_t>& member, int cropped_width) {
  const imaging::Box& placed = trace.placed;
  // The cropped picture's column and row behind each icon column and row within `placed`.
  std::vector<int> column(static_cast<std::size_t>(placed.width()));
  for (int i = 0; i < placed.width(); ++i) {
    column[static_cast<std::size_t>(i)] = trace.cropped_column(i);
  }
  const int w = trace.icon.width;
  const int h = trace.icon.height;
  std::vector<std::uint8_t> inside(static_cast<std::size_t>(w) * h, 0);
  for (int y = 0; y < placed.height(); ++y) {
    const std::size_t from =
        static_cast<std::size_t>(trace.cropped_row(y)) * static_cast<std::size_t>(cropped_width);
    std::uint8_t* to = inside.data() + static_cast<std::size_t>(y + placed.top) * w + placed.left;
    for (int x = 0; x < placed.width(); ++x) {
      to[x] = member[from + static_cast<std::size_t>(column[static_cast<std::size_t>(x)])];
    }
  }
  imaging::ImageBuffer out(w, h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* px = out.row(y);
    const std::uint8_t* in = inside.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x, px += 4) {
      if (in[x] == 0) {
        std::memset(px, 0, 4);
        continue;
      }
      const bool edge = x == 0 || x + 1 == w || y == 0 || y + 1 == h || in[x - 1] == 0 ||
                        in[x + 1] == 0 || in[x - w] == 0 || in[x + w] == 0;
      std::memcpy(px, edge ? kRegionOutline.data() : kRegionTint.data(), 4);
    }
  }
  return std::move(out).finish();
}

}  // namespace

void RegionLookup::Cache::clear_member() {
  const int width = made->cropped.width();
  for (const imaging::RegionRun& run : region) {
    std::fill_n(member.begin() + static_cast<std::ptrdiff_t>(run.y) * width + run.left,
                run.right - run.left, 0);
  }
  region.clear();
}

bool RegionLookup::Cache::take_shadow(int x, int y) {
  clear_member();
  const imaging::Image& cropped = made->cropped;
  region = made->trace.shadow_region(cropped, x, y);
  if (region.empty()) {
    return false;
  }
  for (const imaging::RegionRun& run : region) {
    std::fill_n(member.begin() + static_cast<std::ptrdiff_t>(run.y) * cropped.width() + run.left,
                run.right - run.left, 1);
  }
  overlay = region_overlay(made->trace, member, cropped.width());
  outer = false;
  shadow = true;
  return true;
}

void RegionLookup::Cache::take_region(int x, int y, imaging::RemovalMemory& memory) {
  const imaging::Image& cropped = made->cropped;
  clear_member();
  shadow = false;
  // The region a click here adds is the one shown: the click's make takes it from the memory.
  region = *imaging::region_at(&memory, *finder, x, y);
  for (const imaging::RegionRun& run : region) {
    std::uint8_t* m = member.data() + static_cast<std::size_t>(run.y) * cropped.width();
    const std::uint8_t* px = cropped.pixel(run.left, run.y);
    for (int i = run.left; i < run.right; ++i, px += 4) {
      m[i] = made->rule.near_white(px) ? 1 : 0;
    }
  }
  overlay = region_overlay(made->trace, member, cropped.width());
  outer = std::any_of(region.begin(), region.end(), [&](const imaging::RegionRun& run) {
    return run.y == 0 || run.y + 1 == cropped.height() || run.left == 0 ||
           run.right == cropped.width();
  });
}

RegionLookup::RegionLookup() : cache_(std::make_unique<Cache>()) {}

RegionLookup::~RegionLookup() = default;

void RegionLookup::remember(std::shared_ptr<const IconMapping> made) {
  std::lock_guard lock(lock_);
  made_ = std::move(made);
}

void RegionLookup::forget() {
  remember(nullptr);
}

std::optional<RegionHit> RegionLookup::at_icon(int icon_x, int icon_y,
                                               imaging::RemovalMemory& memory) const {
  std::shared_ptr<const IconMapping> made;
  {
    std::lock_guard lock(lock_);
    made = made_;
  }
  if (!made) {
    return std::nullopt;
  }
  // The same sampling as the overlay's, so the pixel under the pointer is in the overlay.
  const std::optional<std::pair<int, int>> at = made->trace.cropped_at(icon_x, icon_y);
  if (!at) {
    return std::nullopt;  // outside the icon, or on its padding
  }
  const auto [x, y] = *at;
  const imaging::Image& cropped = made->cropped;
  const bool white = made->rule.near_white(cropped.pixel(x, y));
  if (!white && !made->trace.shadow_look) {
    return std::nullopt;
  }
  const std::size_t index = static_cast<std::size_t>(y) * cropped.width() + x;
  Cache& cache = *cache_;
  std::lock_guard lock(cache.lock);
  if (cache.made != made) {
    cache.made = made;
    cache.member.assign(static_cast<std::size_t>(cropped.width()) * cropped.height(), 0);
    cache.region.clear();
    cache.finder.emplace(cropped, made->rule);
  }
  // A near-white pixel is a white region's, whatever shadow it lies in: the white choices come
  // first in the make, and a shadow keeps the white that they keep.
  if (cache.member[index] == 0 || cache.shadow == white) {
    if (white) {
      cache.take_region(x, y, memory);
    } else if (!cache.take_shadow(x, y)) {
      return std::nullopt;
    }
  }
  const auto [source_x, source_y] = made->to_source(x, y);
  const imaging::ChoiceVerb verb =
      made->trace.removed(x, y) ? imaging::ChoiceVerb::keep : imaging::ChoiceVerb::remove;
  return RegionHit{{source_x, source_y, verb}, cache.overlay, cache.outer, cache.shadow};
}

}  // namespace glimmora
