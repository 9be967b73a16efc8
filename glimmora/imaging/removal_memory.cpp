// RemovalMemory: what one removal of a picture leaves for the next removal of it, after a click
// adds a choice. It keeps the marks before the choices (packed, see removal_mask) with the
// background estimate, and the white regions the choices picked, each for one picture and one
// rule only.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "glimmora/imaging/removal_memory.h"

namespace glimmora::imaging {

namespace {

// Whether `a` and `b` are the same picture: the same pixels in memory (pinned by the memory's own
// copy of the handle, so that no other picture can have taken their place) seen through the same
// window.
bool same_picture(const Image& a, const Image& b) {
  return a.buffer() == b.buffer() && a.row(0) == b.row(0) && a.width() == b.width() &&
         a.height() == b.height() && a.stride() == b.stride();
}

}  // namespace

void RemovalMemory::clear() {
  const std::lock_guard lock(lock_);
  entry_.reset();
  regions_.reset();
}

std::optional<RemovalMemory::Entry> RemovalMemory::find(const Image& picture, std::int64_t limit,
                                                        Background background, bool smooth) const {
  const std::lock_guard lock(lock_);
  if (!entry_ || entry_->limit != limit || entry_->background != background ||
      entry_->smooth != smooth || !same_picture(entry_->picture, picture)) {
    return std::nullopt;
  }
  return entry_;
}

std::shared_ptr<const std::vector<RegionRun>> RemovalMemory::region(const Image& picture,
                                                                    std::int64_t limit,
                                                                    Background background, int x,
                                                                    int y) const {
  const std::lock_guard lock(lock_);
  if (!regions_ || regions_->limit != limit || regions_->background != background ||
      !same_picture(regions_->picture, picture)) {
    return nullptr;
  }
  for (const FoundRegion& found : regions_->found) {
    if (found.x == x && found.y == y) {
      return found.runs;
    }
  }
  return nullptr;
}

void RemovalMemory::keep_region(const Image& picture, std::int64_t limit, Background background,
                                int x, int y, std::shared_ptr<const std::vector<RegionRun>> runs) {
  const std::size_t bound = static_cast<std::size_t>(picture.width()) * picture.height() / 64;
  if (runs->size() > bound) {
    return;
  }
  const std::size_t count = runs->size();
  const std::lock_guard lock(lock_);
  if (!regions_ || regions_->limit != limit || regions_->background != background ||
      !same_picture(regions_->picture, picture)) {
    regions_ = Regions{picture, limit, background, {}, 0};
  }
  std::vector<FoundRegion>& found = regions_->found;
  std::erase_if(found, [&](const FoundRegion& f) {
    const bool same = f.x == x && f.y == y;
    regions_->runs -= same ? f.runs->size() : 0;
    return same;
  });
  while (!found.empty() && regions_->runs + count > bound) {
    regions_->runs -= found.front().runs->size();
    found.erase(found.begin());
  }
  found.push_back({x, y, std::move(runs)});
  regions_->runs += count;
}

void RemovalMemory::keep(Entry entry) {
  const std::lock_guard lock(lock_);
  entry_ = std::move(entry);
}

std::shared_ptr<const std::vector<RegionRun>> region_at(RemovalMemory* memory, RegionFinder& finder,
                                                        int x, int y) {
  const RegionRule& rule = finder.rule();
  if (memory != nullptr) {
    if (auto known =
            memory->region(finder.picture(), rule.near_white_limit, rule.background, x, y)) {
      return known;
    }
  }
  auto found = std::make_shared<const std::vector<RegionRun>>(finder.find(x, y));
  if (memory != nullptr) {
    memory->keep_region(finder.picture(), rule.near_white_limit, rule.background, x, y, found);
  }
  return found;
}

}  // namespace glimmora::imaging
