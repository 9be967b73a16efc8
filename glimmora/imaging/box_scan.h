// The scan for the smallest box holding every visible pixel, behind content_box and trim_to_content
// and behind the removal's own content box (RemovedRows::content_box): row bands across threads,
// each row looked at only outside the span already known to hold content. Internal to imaging/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <optional>

#include "glimmora/imaging/image.h"
#include "glimmora/imaging/threads.h"

namespace glimmora::imaging::detail {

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

// Looks for visible pixels in row y outside the span left..right - 1 that the rows before it
// showed content in, widening the span to take what it finds; whether the row has any.
template <class Visible>
bool scan_row(Visible& visible, int width, int y, int& left, int& right) {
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
      return true;
    }
  }
  if (!row_has && left < right) {
    // The span already holds content; the row counts for top/bottom only if it has some.
    for (int x = skip_forward(visible, left, y, right); x < right;
         x = skip_forward(visible, x + 1, y, right)) {
      if (visible(x, y)) {
        return true;
      }
    }
  }
  return row_has;
}

// The smallest box holding every visible pixel of rows first to end - 1, or none. Once a row has
// shown content at columns left..right - 1, later rows only need to look outside that span,
// which skips most of a picture whose content fills its frame.
template <class Visible>
std::optional<Box> band_box(Visible& visible, int width, int first, int end) {
  Box box{width, -1, 0, -1};
  for (int y = first; y < end; ++y) {
    if (scan_row(visible, width, y, box.left, box.right)) {
      if (box.top < 0) {
        box.top = y;
      }
      box.bottom = y + 1;
    }
  }
  if (box.top < 0) {
    return std::nullopt;
  }
  return box;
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
    const std::optional<Box> band = band_box(visible, width, first, end);
    if (band) {
      const std::lock_guard lock(merge);
      any = true;
      found.left = std::min(found.left, band->left);
      found.right = std::max(found.right, band->right);
      found.top = std::min(found.top, band->top);
      found.bottom = std::max(found.bottom, band->bottom);
    }
  });
  if (!any) {
    return std::nullopt;
  }
  return found;
}

}  // namespace glimmora::imaging::detail
