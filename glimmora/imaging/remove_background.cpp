// remove_background and the rows the fit reads (RemovedRows): the removal's steps put together.
// The mask of removed pixels comes from removal_mask (or from RemovalMemory), the shadow and the
// rim from removal_rim; each row of the result is then built from the source row, the marks and
// the rim's values, un-mixing the removed pixels through a memo of their colours.
#include "glimmora/imaging/remove_background.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/box_scan.h"
#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/paper_field.h"
#include "glimmora/imaging/removal_marks.h"
#include "glimmora/imaging/removal_mask.h"
#include "glimmora/imaging/removal_rim.h"
#include "glimmora/imaging/threads.h"
#include "glimmora/imaging/unmix.h"
#include "glimmora/imaging/white_removal.h"

namespace glimmora::imaging {

Image remove_background(const Image& src, std::optional<double> tolerance, RemovalOptions options) {
  if (src.empty()) {
    return src;
  }
  return detail::RemovedRows(src, tolerance, options).image();
}

namespace detail {

class RemovedRows::RowReader : public RowSource::Reader {
 public:
  explicit RowReader(const RemovedRows& rows)
      : rows_(rows),
        memo_(rows.bg_, rows.lighter_is_noise_),
        row_(static_cast<std::size_t>(rows.src_.width()) * 4) {}

  const std::uint8_t* row(int y) override {
    const Box& window = rows_.window_;
    if (!rows_.removes_) {
      return rows_.src_.pixel(window.left, window.top + y);
    }
    rows_.build_row(window.top + y, window.left, window.right, row_.data(), memo_);
    return row_.data();
  }

 private:
  const RemovedRows& rows_;
  UnmixMemo memo_;
  std::vector<std::uint8_t> row_;
};

RemovedRows::RemovedRows(const Image& src, std::optional<double> tolerance, RemovalOptions options,
                         RemovalMemory* memory)
    : src_(src), window_{0, 0, src.width(), src.height()} {
  if (src.empty()) {
    return;
  }
  // The removal lists pixels by their index in 32 bits; decoding caps pictures far below that.
  if (static_cast<std::uint64_t>(src.width()) * static_cast<std::uint64_t>(src.height()) >
      std::uint64_t{UINT32_MAX}) {
    throw std::invalid_argument("The picture has too many pixels to remove its background.");
  }
  const std::int64_t limit = detail::white_limit(tolerance);
  smooth_ = options.edges == Edges::smooth;
  std::optional<RemovalMemory::Entry> known =
      memory != nullptr ? memory->find(src, limit, options.background, smooth_) : std::nullopt;
  if (!known && !any_near_white(src, limit)) {
    return;
  }
  removes_ = true;
  const BackgroundEstimate estimate = known ? known->estimate : estimate_background(src);
  // The colour to un-mix from: the border's when it counts as near-white, else white itself.
  const bool border_is_white = detail::distance_to_white_squared(estimate.colour.data()) <= limit;
  bg_ = border_is_white ? estimate.colour : Rgb{255, 255, 255};
  const double floor = border_is_white ? estimate.noise_floor() : 0.0;
  const double same_as_bg = border_is_white ? estimate.fill_threshold() : 0.0;
  // Smooth edges only clear the alpha of removed pixels within the background's noise.
  const double noise_limit = smooth_ ? floor * floor : -1.0;
  std::optional<std::vector<std::uint32_t>> fill_edge =
      find_marks(limit, options, estimate, noise_limit, known, memory);
  if (!options.choices.empty()) {
    apply_choices(src, marks_, region_rule(tolerance, options.background, estimate),
                  options.choices, bg_, noise_limit, memory);
  }
  // A photograph's paper: its uneven light and noise, and with shadows removed its shadows.
  const bool shadows = options.shadows == Shadows::remove;
  if (border_is_white && (smooth_ || shadows)) {
    const PaperFound paper =
        paper_steps(src, marks_, bg_, floor, smooth_, shadows, options.choices);
    bg_ = paper.unmix_colour;
    shadow_look_ = paper.shadows;
    if (smooth_ && paper.noisy) {
      least_visible_ = kVisibleAlpha;
      lighter_is_noise_ = true;
    }
    fill_edge.reset();
  }
  if (!smooth_) {
    return;
  }
  std::vector<std::uint32_t> edge = mark_shadows(
      src, marks_, bg_, floor, std::max(kShadowGreyDeviation, floor), std::move(fill_edge));
  if (shadows) {
    join_soft_shadows(marks_, src.width(), src.height(), edge);
  }
  rim_ = smooth_rim(src, marks_, std::move(edge), limit, bg_, same_as_bg, lighter_is_noise_);
}

std::optional<std::vector<std::uint32_t>> RemovedRows::find_marks(
    std::int64_t limit, const RemovalOptions& options, const BackgroundEstimate& estimate,
    double noise_limit, const std::optional<RemovalMemory::Entry>& known, RemovalMemory* memory) {
  std::optional<std::vector<std::uint32_t>> fill_edge;
  if (known) {
    marks_ = unpack_marks(*known->marks);
    return fill_edge;
  }
  const bool fill_lists_edge = smooth_ && options.choices.empty();
  marks_ = removed_mask(src_, limit, options.background, estimate, bg_, noise_limit,
                        fill_lists_edge ? &fill_edge : nullptr);
  // Only the fill from the border is worth keeping: the marks of Background::all are one pass
  // over the pixels, which costs what packing and unpacking them would.
  if (memory != nullptr && options.background == Background::border) {
    if (std::optional<PackedMarks> packed = pack_marks(marks_)) {
      memory->keep({src_, limit, options.background, smooth_, estimate,
                    std::make_shared<const PackedMarks>(*std::move(packed))});
    }
  }
  return fill_edge;
}

bool RemovedRows::removes(std::uint8_t mark) {
  return mark != 0 && mark != kKept && mark < kRingMark;
}

std::unique_ptr<RowSource::Reader> RemovedRows::reader() const {
  return std::make_unique<RowReader>(*this);
}

// Hard edges clear the alpha of every removed pixel. Smooth edges un-mix the removed pixels and
// the shadow from the background colour (the background itself only loses its alpha) and take
// the rim's values as found.
void RemovedRows::build_row(int y, int left, int right, std::uint8_t* out, UnmixMemo& memo) const {
  const int w = right - left;
  const std::uint8_t* row = src_.pixel(left, y);
  std::memcpy(out, row, static_cast<std::size_t>(w) * 4);
  const std::size_t first = static_cast<std::size_t>(y) * src_.width() + left;
  const std::uint8_t* m = marks_.data() + first;
  for (int x = 0; x < w; ++x) {
    if (x + 8 <= w && load8(m + x) == 0) {
      x += 7;  // eight kept pixels
      continue;
    }
    if (m[x] == 0 || m[x] == kKept) {
      continue;
    }
    std::uint8_t* o = out + static_cast<std::size_t>(x) * 4;
    if (!smooth_) {
      o[3] = 0;
      continue;
    }
    if (m[x] >= kRingMark) {
      continue;  // the rim, written below
    }
    if (m[x] == kBackgroundItself || m[x] == kPaperShadow) {
      o[3] = 0;  // the background itself or its shadow; its colour is already in place
      continue;
    }
    memo.apply(row + static_cast<std::size_t>(x) * 4, o);
  }
  const std::size_t end = first + static_cast<std::size_t>(w);
  for (std::size_t k = 1; k < rim_.size(); ++k) {
    const RimRing& ring = rim_[k];
    if (ring.pixels.empty()) {
      continue;
    }
    const auto row_end = ring.pixels.begin() + static_cast<std::ptrdiff_t>(ring.row_start[y + 1]);
    auto at = std::lower_bound(ring.pixels.begin() + static_cast<std::ptrdiff_t>(ring.row_start[y]),
                               row_end, first);
    for (; at != row_end && *at < end; ++at) {
      std::memcpy(out + (*at - first) * 4,
                  &ring.values[static_cast<std::size_t>(at - ring.pixels.begin())], 4);
    }
  }
}

std::uint8_t RemovedRows::alpha_at(int x, int y, UnmixMemo& memo) const {
  const std::size_t i = static_cast<std::size_t>(y) * src_.width() + x;
  const std::uint8_t mark = marks_[i];
  const std::uint8_t* px = src_.pixel(x, y);
  if (mark == 0 || mark == kKept) {
    return px[3];
  }
  if (!smooth_) {
    return 0;
  }
  if (mark >= kRingMark) {
    const std::uint32_t found = rim_value_at(rim_, mark - kRingMark, x, y, src_.width());
    std::uint8_t value[4];
    std::memcpy(value, &found, 4);
    return value[3];
  }
  if (mark == kBackgroundItself || mark == kPaperShadow) {
    return 0;
  }
  std::uint8_t value[4];
  memo.apply(px, value);
  return value[3];
}

std::optional<Box> RemovedRows::content_box() const {
  if (!removes_) {
    return surviving_box(src_, NO_WHITE_REMOVAL);
  }
  // Most of what the scan meets is the background itself (or, with hard edges, any removed
  // pixel), eight of whose marks are read at a time, or kept pixels.
  class Visible {
   public:
    explicit Visible(const RemovedRows& rows)
        : rows_(rows),
          memo_(rows.bg_, rows.lighter_is_noise_),
          hidden_(0x0101010101010101u * (rows.smooth_ ? kBackgroundItself : 1)) {}

    bool operator()(int x, int y) {
      const std::uint8_t mark = marks(y)[x];
      const bool kept = mark == 0 || mark == kKept;
      if (mark == kBackgroundItself || (!kept && !rows_.smooth_)) {
        return false;
      }
      return (kept ? rows_.src_.pixel(x, y)[3] : rows_.alpha_at(x, y, memo_)) >=
             rows_.least_visible_;
    }
    int forward(int x, int y, int end) const {
      const std::uint8_t* m = marks(y);
      while (x + 8 <= end && load8(m + x) == hidden_) {
        x += 8;
      }
      return x;
    }
    int backward(int x, int y, int stop) const {
      const std::uint8_t* m = marks(y);
      while (x - 7 >= stop && load8(m + x - 7) == hidden_) {
        x -= 8;
      }
      return x;
    }

   private:
    const std::uint8_t* marks(int y) const {
      return rows_.marks_.data() + static_cast<std::size_t>(y) * rows_.src_.width();
    }
    const RemovedRows& rows_;
    UnmixMemo memo_;
    std::uint64_t hidden_;  // eight marks of pixels that are surely transparent
  };
  return visible_box(src_.width(), src_.height(), byte_count(src_),
                     [this] { return Visible(*this); });
}

Image RemovedRows::image() const {
  if (!removes_) {
    return src_;
  }
  ImageBuffer out(src_.width(), src_.height());
  parallel_rows(src_.height(), byte_count(src_), [&](int first, int end) {
    UnmixMemo memo(bg_, lighter_is_noise_);
    for (int y = first; y < end; ++y) {
      build_row(y, 0, src_.width(), out.row(y), memo);
    }
  });
  return std::move(out).finish();
}

}  // namespace detail

}  // namespace glimmora::imaging
