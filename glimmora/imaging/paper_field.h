// The paper a photograph was taken on, as a smooth field: lit unevenly (brighter in the middle, a
// gradient, a vignette), so not one colour. Fitted on a coarse grid to the background the removal
// reached, with the paper's noise (how far the reached background strays from the field). The
// removal with smooth edges treats what lies within that noise as the background itself, and the
// removal of shadows takes the paper darkened smoothly, with little change of hue, joined to the
// background. Internal to imaging/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/removal_choices.h"
#include "glimmora/imaging/removal_options.h"

namespace glimmora::imaging::detail {

// Marks a shadow of the paper that the removal takes as background: fully transparent.
inline constexpr std::uint8_t kPaperShadow = 5;

// The paper's colour as a quadratic surface over the picture, per channel, with its noise.
class PaperField {
 public:
  // The field fitted to the pixels of `src` that `marks` removes (1 or kBackgroundItself), taken
  // on a lattice of at most 256 along each side: least squares on those no darker than
  // `fallback` (the border's colour) by more than its noise `floor` (at least 3 levels), done
  // again twice with all but the
  // samples darker than the surface by more than two and a half times the spread of the rest (a
  // shadow, the subject's rim). A shadow is local and the paper's light is not: the surface
  // follows the light. With fewer than 1024 samples, the field is `fallback` everywhere.
  static PaperField fit(const Image& src, const ByteMap& marks, const Rgb& fallback, double floor);

  // The paper's colour at pixel (x, y), in sixteenths of a level, rounded and clamped to
  // [0, 16 * 255].
  void at(int x, int y, int out[3]) const;
  // The paper's colour at the centre of the kept pixels looked at (the subject), rounded: the
  // colour its edges are un-mixed from. `fallback` without one.
  [[nodiscard]] Rgb around_subject() const { return around_subject_; }
  // How far the samples stray from the field (levels, Euclidean): 95 % of those within
  // 24 levels of it lie within this.
  [[nodiscard]] double noise() const { return noise_; }
  // Whether the field has no slope worth a level anywhere.
  [[nodiscard]] bool flat() const { return flat_; }

 private:
  // A pixel of the paper looked at, and its colour.
  struct Sample {
    int x;
    int y;
    std::array<std::uint8_t, 3> colour;
  };
  // The paper's samples, and where the kept pixels looked at lie on average.
  struct Samples {
    std::vector<Sample> paper;
    std::int64_t kept_x = 0;
    std::int64_t kept_y = 0;
    std::int64_t kept = 0;
  };
  static Samples samples_of(const Image& src, const ByteMap& marks);
  // Least squares of the surface on the samples `taken`; false when that cannot be solved.
  bool fit_surface(const std::vector<Sample>& samples, const std::vector<std::uint8_t>& taken);
  // Which samples are no darker than the surface by more than kRejectSpread times the spread of
  // those `taken` (their median distance as a standard deviation).
  [[nodiscard]] std::vector<std::uint8_t> within_spread(
      const std::vector<Sample>& samples, const std::vector<std::uint8_t>& taken) const;
  // How far the samples `taken` stray from the field: noise().
  [[nodiscard]] double noise_of(const std::vector<Sample>& samples,
                                const std::vector<std::uint8_t>& taken) const;
  [[nodiscard]] std::array<double, 6> basis(int x, int y) const;
  void colour(int x, int y, double out[3]) const;

  double scale_ = 1.0;
  std::array<std::array<double, 6>, 3> terms_{};
  Rgb around_subject_{255, 255, 255};
  double noise_ = 0.0;
  bool flat_ = true;
};

// The removed pixels that count: 1 or kBackgroundItself.
[[nodiscard]] inline bool reached_background(std::uint8_t mark) {
  return mark == 1 || mark == 3;
}

// How far, in levels, a pixel may stray from the paper and still be the paper itself: the field's
// noise, at least `floor` (the border's own noise floor) and at least 1.
[[nodiscard]] double paper_noise_limit(const PaperField& field, double floor);

// With smooth edges: the removed near-white pixels (mark 1) within `noise` of the paper's field
// become kBackgroundItself, so the paper's noise and its uneven light get no alpha.
void clear_paper_noise(const Image& src, ByteMap& marks, const PaperField& field, double noise);

// On noisy paper with smooth edges: the islands (8-connected) of removed pixels that are left to
// un-mix (1) and meet no kept pixel (0, kKept), with at most 64 pixels or a 4096th of the
// picture, become kBackgroundItself. They are clusters of the paper's noise (a JPEG's blocks, grain
// a little brighter than the paper) far from the subject, which would widen its trimmed box.
void clear_paper_islands(ByteMap& marks, int w, int h);

// On noisy paper with smooth edges and shadows removed (a photograph): the regions (4-connected)
// of kept pixels (0) within `noise` of the paper's field, with no channel below
// kLeastPaperLevel, of at least 64 pixels or a 4096th of the picture, become kBackgroundItself.
// They are the paper seen through a gap the fill cannot reach (between legs, stems, a handle):
// flat, noise only, where a subject's white is shaded and textured. Kept pixels beside them
// within three times that noise (a JPEG's tinted blocks) join them as removed pixels to un-mix
// (1). A keep choice (kKept) wins.
void clear_enclosed_paper(const Image& src, ByteMap& marks, const PaperField& field, double noise);
inline constexpr int kLeastPaperLevel = 191;

// The shadow rule: whether `px` is the paper `paper` (sixteenths of a level) darkened, with little
// change of hue: its brightness at least kLeastShadowRatio of the paper's, and below it by a
// quarter of `noise` or more (the paper itself is no shadow of itself, so a click that keeps a
// shadow never keeps the paper around it), each channel within the hue tolerance of the paper's
// channel scaled by that ratio.
[[nodiscard]] bool shades_paper(const std::uint8_t* px, const int paper[3], double noise);

// Marks kPaperShadow on the shadows of the paper: the pixels that shade the paper and are reached
// from the removed background through such pixels, each entered only where no edge neighbour
// differs from it by more than the step limit (a shadow is smooth; the subject's edge is not) and
// its window has no texture (a white cow's flank shades the paper too, but its colour bends from
// pixel to pixel). Beside the subject's edge, which makes a window look textured, the shadow
// reaches a few steps further. A part so grown that meets the removed pixels along less than a
// fifth of its edge lies behind the subject's outline and stays. Removed pixels (1, kShadow) that
// shade the paper become kPaperShadow too. Kept pixels (kKept) stay.
void mark_paper_shadows(const Image& src, ByteMap& marks, const PaperField& field, double noise);

// With smooth edges, after mark_shadows: the soft shadow (kShadow) reached from the paper's shadow
// (kPaperShadow) through edge neighbours becomes that shadow too, so that a contact shadow's dark
// core beside the subject, which the paper's shadow did not enter, goes with the rest of it
// instead of staying a translucent grey smear. Seeds are looked for among `listed` (the removed
// pixels beside kept ones and the soft shadow, as mark_shadows returns them).
void join_soft_shadows(ByteMap& marks, int w, int h, const std::vector<std::uint32_t>& listed);

// The choices on shadows, after mark_paper_shadows: one on a pixel of the shadow that keeps
// turns that whole connected shadow into kKept; one that removes, on a kept pixel (0) that shades
// the paper, turns the region of kept pixels that shade the paper (with a wider hue tolerance)
// connected to it into kPaperShadow. Other choices are the white regions' and change nothing here.
void apply_shadow_choices(const Image& src, ByteMap& marks, const PaperField& field, double noise,
                          const std::vector<RemovalChoice>& choices);

// What the shadow choices grow by on one picture: the paper's field and its noise limit.
struct ShadowLook {
  PaperField field;
  double noise = 0.0;
};

// The pixels a shadow choice at (x, y) would flip, as apply_shadow_choices flips them after a
// removal that left `marks` (its choices applied): on a shadow taken as background
// (kPaperShadow), that connected shadow, which a keep turns back; on a kept pixel that shades the
// paper, the kept pixels that shade it grown from there, which a remove takes. Empty elsewhere.
// Rows top to bottom, each row's runs left to right.
[[nodiscard]] std::vector<RegionRun> shadow_region_at(const Image& src, const ByteMap& marks,
                                                      const ShadowLook& look, int x, int y);

// What the paper's steps found: the colour to un-mix the edges from, whether the paper is noisy
// (a photograph's: grain, JPEG) rather than clean (artwork's white), and with shadows removed
// what their choices grow by.
struct PaperFound {
  Rgb unmix_colour{255, 255, 255};
  bool noisy = false;
  std::shared_ptr<const ShadowLook> shadows;
};

// The paper's steps of a removal whose border is near-white, after its choices on white regions:
// fits the field to the removed pixels of `marks`; with `smooth`, clears the paper's noise
// (clear_paper_noise); with `shadows`, marks the paper's shadows and applies `choices` to them;
// on noisy paper with `smooth`, clears its islands, and with `shadows` too the paper enclosed by
// the subject.
// The colour to un-mix from is the paper around the subject when the paper is not flat, else
// `border_colour`; the paper is noisy when its field's noise is 2 levels or more.
PaperFound paper_steps(const Image& src, ByteMap& marks, const Rgb& border_colour, double floor,
                       bool smooth, bool shadows, const std::vector<RemovalChoice>& choices);

}  // namespace glimmora::imaging::detail
