// Near-white removal with its two switches: where (everywhere, or the background connected to the
// border) and how (a hard cut, or edges un-mixed from the background colour).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_choices.h"
#include "glimmora/imaging/removal_memory.h"
#include "glimmora/imaging/removal_options.h"
#include "glimmora/imaging/removal_rim.h"
#include "glimmora/imaging/resample.h"

namespace glimmora::imaging {

// With smooth edges on a photograph's noisy paper, the least alpha of a pixel the trimmed box
// counts: fainter ones, the last trace of the paper's noise, are there but no one sees them.
// (Artwork's faint shadows on clean white count to the last level, as the artwork has them.)
inline constexpr int kVisibleAlpha = 8;

// A copy of `src` with its background made transparent. No tolerance means WHITE_TOLERANCE.
// - Background::all removes every near-white pixel; Background::border only those reached by a
//   fill from the border that follows the background's own colour and noise (white enclosed by
//   the subject stays, also inside an "O"). In both, the tolerance decides what is near-white.
// - Edges::hard sets the removed pixels' alpha to 0 and keeps every other pixel as it is.
//   Edges::smooth un-mixes the removed pixels from the background colour, and with them a soft
//   grey shadow that goes on fading beyond them (darker than the tolerance); it gives the pixels
//   within SMOOTH_RIM_WIDTH of those the alpha of their place between the background and the
//   subject's colour further in; the colours are recovered so that, laid over the background,
//   they give the input back. Pixels further in stay opaque.
// With the default options the result equals remove_white_background.
[[nodiscard]] Image remove_background(const Image& src, std::optional<double> tolerance,
                                      RemovalOptions options);

namespace detail {

struct ShadowLook;
class UnmixMemo;

// remove_background's result made row by row, without a full-size copy: each row is built from
// the source row, a one-byte mark per pixel (kept, removed, shadow or rim ring) and the rim's
// recovered pixels, kept sparse: at most nine bytes a pixel of `src` in all, whatever it shows.
// `src` must outlive it. window() limits the rows read to a box. With `memory`, the marks before
// the choices are taken from it when it holds them for `src` and these options, and left in it
// otherwise.
class RemovedRows : public RowSource {
 public:
  RemovedRows(const Image& src, std::optional<double> tolerance, RemovalOptions options,
              RemovalMemory* memory = nullptr);

  int width() const override { return window_.width(); }
  int height() const override { return window_.height(); }
  std::unique_ptr<Reader> reader() const override;

  // The box of pixels whose alpha is at least least_visible() in the whole result; none when
  // there is no such pixel.
  [[nodiscard]] std::optional<Box> content_box() const;
  // 1, or kVisibleAlpha with smooth edges on a photograph's noisy paper.
  [[nodiscard]] int least_visible() const { return least_visible_; }
  // Reads only `box` of the whole result from now on.
  void set_window(const Box& box) { window_ = box; }
  // The whole result as a picture (`src` itself when nothing is removed).
  [[nodiscard]] Image image() const;
  // The marks, one byte per pixel of `src` (empty when nothing is removed), taken out: the rows
  // cannot be read any more. removes(mark) tells whether a pixel became background.
  [[nodiscard]] ByteMap take_marks() { return std::move(marks_); }
  // With shadows removed on paper, what their choices grow by; none otherwise.
  [[nodiscard]] std::shared_ptr<const ShadowLook> shadow_look() const { return shadow_look_; }
  [[nodiscard]] static bool removes(std::uint8_t mark);

 private:
  // Finds the removed pixels into marks_ (unpacked from `known` when the memory had them, else
  // by the fill, then kept in `memory`); returns the removed pixels beside kept ones when the
  // fill could list them without a pass of its own and no choice changes the marks after it.
  std::optional<std::vector<std::uint32_t>> find_marks(
      std::int64_t limit, const RemovalOptions& options, const BackgroundEstimate& estimate,
      double noise_limit, const std::optional<RemovalMemory::Entry>& known, RemovalMemory* memory);
  class RowReader;
  // Writes pixels left to right - 1 of row y of the whole result to `out`.
  void build_row(int y, int left, int right, std::uint8_t* out, UnmixMemo& memo) const;
  // The alpha of one pixel of the whole result.
  std::uint8_t alpha_at(int x, int y, UnmixMemo& memo) const;

  const Image& src_;
  Box window_;
  bool removes_ = false;
  bool smooth_ = false;
  int least_visible_ = 1;
  // On a photograph's noisy paper: a removed pixel's channels lighter than the paper are noise.
  bool lighter_is_noise_ = false;
  Rgb bg_{255, 255, 255};
  ByteMap marks_;
  // The rim's pixels and their recovered values, ring by ring.
  Rim rim_;
  std::shared_ptr<const ShadowLook> shadow_look_;
};

}  // namespace detail

}  // namespace glimmora::imaging
