/*
 * Decides which pixels of a picture are removed and records it as one mark byte per pixel.
 * removed_mask makes the mask, either by filling from the border or by testing each pixel's
 * distance to white. apply_choices then overwrites the marks of chosen regions, so it needs a
 * finished mask. pack_marks and unpack_marks turn a mask into a two-bit form and back, for masks
 * whose marks all fit. The parallel passes give each worker its own rows or blocks to write, so
 * they share only atomic flags.
 */
#include "glimmora/imaging/removal_mask.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "glimmora/imaging/background_fill.h"
#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_marks.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging::detail {

namespace {

// The removed pixels among `candidates` that have a kept pixel among their four edge neighbours,
// in index order, each once.
std::vector<std::uint32_t> removed_beside_kept(const ByteMap& mask, int w, int h,
                                               std::vector<std::uint32_t> candidates) {
  // Sorted order puts repeats side by side for unique to drop, and erase_if keeps that order.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::erase_if(candidates, [&](std::size_t i) {
    const int x = static_cast<int>(i % w);
    const int y = static_cast<int>(i / w);
    // A neighbour outside the picture does not count as kept, so a removed pixel on the picture's
    // border stays listed only if a neighbour inside is kept.
    return mask[i] == 0 || !((x > 0 && mask[i - 1] == 0) || (x + 1 < w && mask[i + 1] == 0) ||
                             (y > 0 && mask[i - w] == 0) || (y + 1 < h && mask[i + w] == 0));
  });
  return candidates;
}

}  // namespace

bool any_near_white(const Image& src, std::int64_t limit) {
  std::atomic<bool> found{false};
  // The relaxed load is only a hint to stop early: a worker that misses it scans one more row, and
  // the answer stays the same.
  parallel_rows(src.height(), byte_count(src), [&](int first, int end) {
    for (int y = first; y < end && !found.load(std::memory_order_relaxed); ++y) {
      const std::uint8_t* px = src.row(y);
      for (int x = 0; x < src.width(); ++x, px += 4) {
        if (distance_to_white_squared(px) <= limit) {
          found = true;
          return;
        }
      }
    }
  });
  return found;
}

// `edge` may be null. The list it receives describes the mask as returned here; apply_choices
// changes marks without updating it.
ByteMap removed_mask(const Image& src, std::int64_t limit, Background background,
                     const BackgroundEstimate& bg, const Rgb& background_colour, double noise_limit,
                     std::optional<std::vector<std::uint32_t>>* edge) {
  const int w = src.width();
  if (background == Background::border) {
    // Half a byte a pixel at most for the fill's list; beyond it the caller finds the edge in a
    // pass over the marks.
    FillEdge candidates;
    candidates.cap = static_cast<std::size_t>(w) * src.height() / 8;
    ByteMap mask = fill_from_border(src, bg.colour, bg.fill_threshold(), {FILL_STEP, limit},
                                    {limit, 1, background_colour, noise_limit, kBackgroundItself},
                                    edge != nullptr ? &candidates : nullptr);
    // A list that ran past its cap lacks pixels, so *edge is left untouched then, as it is for
    // Background::all.
    if (edge != nullptr && candidates.complete) {
      *edge = removed_beside_kept(mask, w, src.height(), std::move(candidates.pixels));
    }
    return mask;
  }
  ByteMap mask(static_cast<std::size_t>(w) * src.height());  // each byte written below
  const int noise = whole_squared_limit(noise_limit);
  parallel_rows(src.height(), byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* m = mask.data() + static_cast<std::size_t>(y) * w;
      const std::uint8_t* px = src.row(y);
      for (int x = 0; x < w; ++x, px += 4) {
        if (distance_to_white_squared(px) <= limit) {
          // Both marks mean removed; the noise test only singles out pixels already at the
          // background colour.
          m[x] = distance_squared(px, background_colour.data()) <= noise ? kBackgroundItself : 1;
        } else {
          m[x] = 0;
        }
      }
    }
  });
  return mask;
}

// Choices are applied in order, so where two regions overlap the later one wins, even over kKept.
// Regions are found from the picture and the rule, not from the mask, so earlier choices do not
// change their shape.
void apply_choices(const Image& src, ByteMap& mask, const RegionRule& rule,
                   const std::vector<RemovalChoice>& choices, const Rgb& background_colour,
                   double noise_limit, RemovalMemory* memory) {
  const int w = src.width();
  const int noise = whole_squared_limit(noise_limit);
  RegionFinder finder(src, rule);
  for (const RemovalChoice& choice : choices) {
    // The shared pointer keeps the runs alive while the loop walks them.
    const std::shared_ptr<const std::vector<RegionRun>> runs =
        region_at(memory, finder, choice.x, choice.y);
    for (const RegionRun& run : *runs) {
      std::uint8_t* m = mask.data() + static_cast<std::size_t>(run.y) * w;
      const std::uint8_t* px = src.pixel(run.left, run.y);
      for (int x = run.left; x < run.right; ++x, px += 4) {
        if (!rule.near_white(px)) {
          continue;  // passed through by the fill, not part of the white region
        }
        if (choice.verb == ChoiceVerb::keep) {
          m[x] = kKept;
        } else {
          m[x] = distance_squared(px, background_colour.data()) <= noise ? kBackgroundItself : 1;
        }
      }
    }
  }
}

// Gives nullopt when a mark needs more than two bits, so a mask holding kKept (4) cannot be
// packed. The first pixel sits in the lowest bits: marks 1, 0, 2, 3 become 1 + 0 + 32 + 192 = 225.
std::optional<PackedMarks> pack_marks(const ByteMap& marks) {
  // Being a multiple of 4, the block size keeps two workers from writing the same packed byte.
  constexpr int kBlock = 1 << 16;  // pixels per block, a multiple of 4
  const std::size_t n = marks.size();
  PackedMarks packed{n, std::vector<std::uint8_t>((n + 3) / 4)};
  std::atomic<bool> fits{true};
  const int blocks = static_cast<int>((n + kBlock - 1) / kBlock);
  parallel_rows(blocks, n, [&](int first, int end) {
    const std::size_t stop = std::min(n, static_cast<std::size_t>(end) * kBlock);
    std::uint8_t any = 0;
    for (std::size_t i = static_cast<std::size_t>(first) * kBlock; i < stop; i += 4) {
      std::uint8_t byte = 0;
      for (std::size_t k = 0; k < 4 && i + k < stop; ++k) {
        // The marks are OR-ed together unmasked, so the result exceeds 3 exactly when some mark in
        // the range does.
        any |= marks[i + k];
        byte = static_cast<std::uint8_t>(byte | (marks[i + k] & 3) << (2 * k));
      }
      packed.bits[i / 4] = byte;
    }
    if (any > 3) {
      fits = false;
    }
  });
  if (!fits) {
    return std::nullopt;
  }
  return packed;
}

// Reverses pack_marks: for pixel 2 of the byte 225, shifting right by 4 gives 14, whose low two
// bits are 2. The count is stored because the last byte may hold fewer than four pixels.
ByteMap unpack_marks(const PackedMarks& packed) {
  constexpr int kBlock = 1 << 16;
  const std::size_t n = packed.count;
  ByteMap marks(n);  // each byte written below
  const int blocks = static_cast<int>((n + kBlock - 1) / kBlock);
  parallel_rows(blocks, n, [&](int first, int end) {
    const std::size_t stop = std::min(n, static_cast<std::size_t>(end) * kBlock);
    for (std::size_t i = static_cast<std::size_t>(first) * kBlock; i < stop; ++i) {
      marks[i] = static_cast<std::uint8_t>((packed.bits[i / 4] >> (2 * (i % 4))) & 3);
    }
  });
  return marks;
}

}  // namespace glimmora::imaging::detail
