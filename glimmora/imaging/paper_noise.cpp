#include "glimmora/imaging/paper_field.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/edge_growth.h"
#include "glimmora/imaging/removal_marks.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging::detail {

namespace {

// A pixel of the removed background beyond the paper's noise, with at most this many such
// neighbours and only the paper itself around them, is a speck of the noise.
constexpr int kSpeckCompany = 2;
// Marks a speck found, until all are found.
constexpr std::uint8_t kSpeck = 6;
static_assert(kSpeck != kPaperShadow && kSpeck != kKept && kSpeck < kRingMark);
// Mark an island's pixels while it is measured, and after when it stays (see clear_paper_islands).
constexpr std::uint8_t kIsland = 7;
constexpr std::uint8_t kIslandStays = 8;
static_assert(kIsland > kSpeck && kIsland > kPaperShadow && kIslandStays < kRingMark);
// An island of the paper's noise has at most this many pixels, or kIslandShare of the picture
// where that is more: a JPEG's blocks and a sensor's grain make clusters of a few dozen.
constexpr std::size_t kLeastIsland = 64;
constexpr std::size_t kIslandShare = 4096;

int squared(int v) {
  return v * v;
}

// Whether `px` lies within the squared `limit` (in sixteenths of a level) of the paper's colour
// `paper` (sixteenths).
bool within_noise(const std::uint8_t* px, const int paper[3], std::int64_t limit) {
  const std::int64_t d = squared(16 * px[0] - paper[0]) + squared(16 * px[1] - paper[1]) +
                         squared(16 * px[2] - paper[2]);
  return d <= limit;
}

// Whether pixel (x, y) of `src` is light (no channel below kLeastPaperLevel) and within the squared
// `limit` (sixteenths of a level) of the paper's field.
bool close_to_paper(const Image& src, const PaperField& field, int x, int y, std::int64_t limit) {
  const std::uint8_t* px = src.pixel(x, y);
  if (px[0] < kLeastPaperLevel || px[1] < kLeastPaperLevel || px[2] < kLeastPaperLevel) {
    return false;
  }
  int paper[3];
  field.at(x, y, paper);
  return within_noise(px, paper, limit);
}

// Marks a kept pixel within the paper's noise while clear_enclosed_paper looks at it, and the
// enclosed paper it found, until it is done.
constexpr std::uint8_t kFlat = 6;
constexpr std::uint8_t kEnclosedPaper = 9;
constexpr std::uint8_t kEnclosedNear = 10;
static_assert(kEnclosedPaper > kIslandStays && kEnclosedNear < kRingMark);
// How many times the paper's noise a pixel beside enclosed paper may stray from it and join it.
constexpr double kEnclosedReach = 3.0;

}  // namespace

void clear_paper_noise(const Image& src, ByteMap& marks, const PaperField& field, double noise) {
  const int w = src.width();
  const auto limit = static_cast<std::int64_t>(std::floor(256.0 * noise * noise));
  parallel_rows(src.height(), byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* m = marks.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        if (m[x] != 1) {
          continue;
        }
        int paper[3];
        field.at(x, y, paper);
        if (within_noise(src.pixel(x, y), paper, limit)) {
          m[x] = kBackgroundItself;
        }
      }
    }
  });
  // A speck: a pixel left (1) among removed pixels of which at most kSpeckCompany are left too.
  // Found first (kSpeck, still counted as left), then cleared, so that no pass sees the other's
  // changes.
  const int h = src.height();
  parallel_rows(h, byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* m = marks.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        if (m[x] != 1) {
          continue;
        }
        int left = 0;
        bool alone = true;
        for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1) && alone; ++ny) {
          const std::uint8_t* n = marks.data() + static_cast<std::size_t>(ny) * w;
          for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
            if (n[nx] == 1 || n[nx] == kSpeck) {
              ++left;
            } else if (n[nx] != kBackgroundItself) {
              alone = false;
              break;
            }
          }
        }
        if (alone && left - 1 <= kSpeckCompany) {
          m[x] = kSpeck;
        }
      }
    }
  });
  parallel_rows(h, byte_count(src), [&](int first, int end) {
    for (std::size_t i = static_cast<std::size_t>(first) * w; i < static_cast<std::size_t>(end) * w;
         ++i) {
      if (marks[i] == kSpeck) {
        marks[i] = kBackgroundItself;
      }
    }
  });
}

void clear_paper_islands(ByteMap& marks, int w, int h) {
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  const std::size_t most = std::max(kLeastIsland, count / kIslandShare);
  std::vector<std::uint32_t> island;
  std::vector<std::uint32_t> frontier;
  for (std::size_t start = 0; start < count; ++start) {
    if (marks[start] != 1) {
      continue;
    }
    // The island of left pixels around `start`, 8-connected, and whether it meets the subject.
    // Its pixels carry kIsland while it is measured, and kIslandStays after when it stays, so
    // that no later start takes it up again.
    island.clear();
    frontier.assign(1, static_cast<std::uint32_t>(start));
    marks[start] = kIsland;
    bool meets_subject = false;
    while (!frontier.empty()) {
      const std::uint32_t i = frontier.back();
      frontier.pop_back();
      island.push_back(i);
      const int x = static_cast<int>(i % static_cast<std::uint32_t>(w));
      const int y = static_cast<int>(i / static_cast<std::uint32_t>(w));
      for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny) {
        for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
          const std::size_t n = static_cast<std::size_t>(ny) * w + nx;
          if (marks[n] == 1) {
            marks[n] = kIsland;
            frontier.push_back(static_cast<std::uint32_t>(n));
          } else if (marks[n] == 0 || marks[n] == kKept) {
            meets_subject = true;
          }
        }
      }
    }
    const bool stays = meets_subject || island.size() > most;
    for (const std::uint32_t i : island) {
      marks[i] = stays ? kIslandStays : kBackgroundItself;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (marks[i] == kIslandStays) {
      marks[i] = 1;
    }
  }
}

void clear_enclosed_paper(const Image& src, ByteMap& marks, const PaperField& field, double noise) {
  const int w = src.width();
  const int h = src.height();
  const auto limit = static_cast<std::int64_t>(std::floor(256.0 * noise * noise));
  // The kept pixels within the paper's noise, marked kFlat and listed row by row.
  std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(h));
  parallel_rows(h, byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      std::uint8_t* m = marks.data() + static_cast<std::size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        if (m[x] == 0 && close_to_paper(src, field, x, y, limit)) {
          m[x] = kFlat;
          rows[static_cast<std::size_t>(y)].push_back(
              static_cast<std::uint32_t>(static_cast<std::size_t>(y) * w + x));
        }
      }
    }
  });
  std::vector<std::uint32_t> flat;
  for (std::vector<std::uint32_t>& row : rows) {
    flat.insert(flat.end(), row.begin(), row.end());
    std::vector<std::uint32_t>().swap(row);
  }
  // Each region of them: paper when it is large enough, else kept again.
  const std::size_t least = std::max(kLeastIsland, marks.size() / kIslandShare);
  std::vector<std::uint32_t> region;
  for (const std::uint32_t start : flat) {
    if (marks[start] != kFlat) {
      continue;
    }
    region.assign(1, start);
    marks[start] = kIsland;
    grow(marks, w, h, region, kIsland, [&](std::uint32_t n, int, int) {
      if (marks[n] != kFlat) {
        return false;
      }
      region.push_back(n);
      return true;
    });
    const std::uint8_t to = region.size() >= least ? kEnclosedPaper : kIslandStays;
    for (const std::uint32_t i : region) {
      marks[i] = to;
    }
  }
  for (const std::uint32_t i : flat) {
    if (marks[i] == kIslandStays) {
      marks[i] = 0;
    }
  }
  // Beside it, what strays from the paper by up to kEnclosedReach times its noise (a JPEG's tinted
  // blocks) joins it to be un-mixed (1), as the fill from the border takes such pixels.
  const auto reach = static_cast<std::int64_t>(
      std::floor(256.0 * kEnclosedReach * kEnclosedReach * noise * noise));
  std::vector<std::uint32_t> near;
  for (const std::uint32_t i : flat) {
    if (marks[i] == kEnclosedPaper) {
      near.push_back(i);
    }
  }
  std::vector<std::uint32_t> joined;
  grow(marks, w, h, std::move(near), kEnclosedNear, [&](std::uint32_t n, int nx, int ny) {
    if (marks[n] != 0 || !close_to_paper(src, field, nx, ny, reach)) {
      return false;
    }
    joined.push_back(n);
    return true;
  });
  for (const std::uint32_t i : joined) {
    marks[i] = 1;
  }
  for (const std::uint32_t i : flat) {
    if (marks[i] == kEnclosedPaper) {
      marks[i] = kBackgroundItself;
    }
  }
}

}  // namespace glimmora::imaging::detail
