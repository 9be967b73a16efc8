// Small pixel helpers shared by the white removal, the resampler, the fit and the transforms.
// Internal to imaging/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "glimmora/imaging/image.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging::detail {

// No pixel counts as near-white: the premultiplied resize of an image as it is.
inline constexpr std::int64_t NO_WHITE_REMOVAL = -1;

inline int distance_to_white_squared(const std::uint8_t* px) {
  const int dr = 255 - px[0];
  const int dg = 255 - px[1];
  const int db = 255 - px[2];
  return dr * dr + dg * dg + db * db;
}

// The squared distance between the colours of two pixels (or a pixel and an RGB colour).
inline int distance_squared(const std::uint8_t* a, const std::uint8_t* b) {
  const int dr = a[0] - b[0];
  const int dg = a[1] - b[1];
  const int db = a[2] - b[2];
  return dr * dr + dg * dg + db * db;
}

// The largest whole number within a squared limit, -1 for none (a negative limit or not a number),
// at most the farthest squared distance: squared distances are whole numbers, so that each test
// against the limit is one integer comparison with the same answer. Every tolerance, threshold and
// step becomes a limit through this one conversion.
inline int whole_squared_limit(double squared_limit) {
  constexpr int kFarthest = 3 * 255 * 255;
  if (!(squared_limit >= 0.0)) {
    return -1;
  }
  return squared_limit >= kFarthest ? kFarthest : static_cast<int>(squared_limit);
}

// A pixel that stays visible after near-white removal with `limit`.
inline bool survives(const std::uint8_t* px, std::int64_t limit) {
  return px[3] != 0 && distance_to_white_squared(px) > limit;
}

inline std::size_t byte_count(const Image& img) {
  return static_cast<std::size_t>(img.width()) * img.height() * 4;
}

inline void require_pixels(const Image& src) {
  if (src.empty()) {
    throw std::invalid_argument("the image has no pixels");
  }
}

// Runs body(first_row, end_row) over [0, rows), split across a few threads when `bytes` of
// pixels make it worth the thread start-up.
template <class Body>
void parallel_rows(int rows, std::size_t bytes, Body&& body) {
  constexpr std::size_t kMinBytesPerThread = std::size_t{4} << 20;
  const auto budget = static_cast<std::size_t>(threads_per_image());
  const int threads = static_cast<int>(
      std::min<std::size_t>({budget, 4, std::max<std::size_t>(1, bytes / kMinBytesPerThread),
                             static_cast<std::size_t>(std::max(rows, 1))}));
  if (threads <= 1) {
    body(0, rows);
    return;
  }
  auto first_row = [rows, threads](int t) {
    return static_cast<int>(static_cast<std::int64_t>(rows) * t / threads);
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  int started = 1;
  try {
    for (; started < threads; ++started) {
      pool.emplace_back(
          [&body, a = first_row(started), b = first_row(started + 1)] { body(a, b); });
    }
  } catch (...) {
    // No more threads to be had: the rows left over are done on this one.
  }
  body(0, first_row(1));
  if (started < threads) {
    body(first_row(started), rows);
  }
  for (auto& th : pool) {
    th.join();
  }
}

// An allocator whose elements start unwritten: a large buffer is then first written by the pass
// that fills it, split across threads, instead of being zeroed on one thread beforehand.
template <class T>
struct UnwrittenAllocator {
  using value_type = T;
  UnwrittenAllocator() = default;
  template <class U>
  explicit UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const UnwrittenAllocator&, const UnwrittenAllocator&) { return true; }
};

// One byte per pixel, row after row.
using ByteMap = std::vector<std::uint8_t, UnwrittenAllocator<std::uint8_t>>;

// A ByteMap of width x height zeros, written in row bands across threads.
inline ByteMap zeroed_bytes(int width, int height) {
  ByteMap bytes(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0));
  parallel_rows(height, bytes.size(), [&](int first, int end) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(first) * width,
              bytes.begin() + static_cast<std::ptrdiff_t>(end) * width, std::uint8_t{0});
  });
  return bytes;
}

// The first pixel in [x, stop) of row y that `visible` may show, when it can pass over pixels
// (see visible_box); else x.
template <class Visible>
int skip_forward(Visible& visible, int x, [[maybe_unused]] int y, [[maybe_unused]] int stop) {
  if constexpr (requires { visible.forward(x, y, stop); }) {
    return visible.forward(x, y, stop);
  } else {
    return x;
  }
}

// The last pixel in [stop, x] of row y that `visible` may show, when it can pass over pixels;
// else x.
template <class Visible>
int skip_backward(Visible& visible, int x, [[maybe_unused]] int y, [[maybe_unused]] int stop) {
  if constexpr (requires { visible.backward(x, y, stop); }) {
    return visible.backward(x, y, stop);
  } else {
    return x;
  }
}

// The smallest box holding every pixel for which `visible(x, y)` is true, or none, scanned in
// row bands across threads. `make_visible()` gives each band its own test (which may keep state,
// such as a cache). `bytes` is what the scan reads, to size the split. A test that can pass over
// many pixels at once provides `forward(x, y, end)`, the first pixel in [x, end) that may be
// visible (end for none), and `backward(x, y, stop)`, the last in [stop, x] (stop - 1 for none).
template <class MakeVisible>
std::optional<Box> visible_box(int width, int height, std::size_t bytes,
                               MakeVisible&& make_visible) {
  std::mutex merge;
  Box found{width, height, 0, 0};
  bool any = false;
  parallel_rows(height, bytes, [&](int first, int end) {
    auto visible = make_visible();
    // Once a row has shown content at columns left..right-1, later rows only need to look
    // outside that span, which skips most of a picture whose content fills its frame.
    int left = width;
    int right = 0;
    int top = -1;
    int bottom = -1;
    for (int y = first; y < end; ++y) {
      bool row_has = false;
      for (int x = skip_forward(visible, 0, y, left); x < left;
           x = skip_forward(visible, x + 1, y, left)) {
        if (visible(x, y)) {
          left = x;
          right = std::max(right, x + 1);
          row_has = true;
          break;
        }
      }
      // Columns before `left` are known now; without a hit there they need no second look.
      const int stop = row_has ? right : std::max(right, left);
      for (int x = skip_backward(visible, width - 1, y, stop); x >= stop;
           x = skip_backward(visible, x - 1, y, stop)) {
        if (visible(x, y)) {
          right = x + 1;
          row_has = true;
          break;
        }
      }
      if (!row_has && left < right) {
        // The span already holds content; the row counts for top/bottom only if it has some.
        for (int x = skip_forward(visible, left, y, right); x < right;
             x = skip_forward(visible, x + 1, y, right)) {
          if (visible(x, y)) {
            row_has = true;
            break;
          }
        }
      }
      if (row_has) {
        if (top < 0) {
          top = y;
        }
        bottom = y + 1;
      }
    }
    if (top >= 0) {
      const std::lock_guard lock(merge);
      any = true;
      found.left = std::min(found.left, left);
      found.right = std::max(found.right, right);
      found.top = std::min(found.top, top);
      found.bottom = std::max(found.bottom, bottom);
    }
  });
  if (!any) {
    return std::nullopt;
  }
  return found;
}

}  // namespace glimmora::imaging::detail
