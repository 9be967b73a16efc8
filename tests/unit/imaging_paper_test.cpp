// The removal on generated photographs on paper (tests/support/paper_photos): the paper's noise
// and uneven light, its shadows, and the plain removal's rules for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "glimmora/imaging/paper_field.h"
#include "glimmora/imaging/removal_marks.h"
#include "glimmora/imaging/remove_background.h"
#include "tests/support/paper_photos.h"
#include "tests/support/photo_scenes.h"
#include "tests/support/plain_removal.h"
#include "tests/support/shadowed_ring.h"
#include "tests/unit/imaging_support.h"

namespace glimmora::imaging {
namespace {

using glimmora::testing::PaperPhotoRecipe;
using glimmora::testing::PaperShadow;
using glimmora::testing::PaperSubject;
using testing::same_pixels;

RemovalOptions photo_options(Shadows shadows) {
  RemovalOptions options(Background::border, Edges::smooth);
  options.shadows = shadows;
  return options;
}

// The mean absolute difference of `out` and `truth` laid over mid grey.
double visible_error(const Image& out, const Image& truth) {
  return glimmora::testing::error_over(out, truth, {128.0, 128.0, 128.0});
}

using glimmora::testing::holes;

// The summed alpha of the pixels where the truth is transparent: what is left of the paper and
// its shadow.
long left_over(const Image& out, const Image& truth) {
  long sum = 0;
  for (int y = 0; y < truth.height(); ++y) {
    for (int x = 0; x < truth.width(); ++x) {
      sum += truth.pixel(x, y)[3] == 0 ? out.pixel(x, y)[3] : 0;
    }
  }
  return sum;
}

std::optional<Box> truth_box(const Image& truth) {
  std::optional<Box> box;
  for (int y = 0; y < truth.height(); ++y) {
    for (int x = 0; x < truth.width(); ++x) {
      if (truth.pixel(x, y)[3] != 0) {
        box = box ? Box{std::min(box->left, x), std::min(box->top, y), std::max(box->right, x + 1),
                        std::max(box->bottom, y + 1)}
                  : Box{x, y, x + 1, y + 1};
      }
    }
  }
  return box;
}

PaperPhotoRecipe recipe_of(PaperSubject subject, PaperShadow shadow,
                           std::array<std::uint8_t, 3> paper, int falloff, int quality,
                           unsigned seed) {
  PaperPhotoRecipe recipe;
  recipe.side = 128;
  recipe.subject = subject;
  recipe.shadow = shadow;
  recipe.paper = paper;
  recipe.falloff = falloff;
  recipe.jpeg_quality = quality;
  recipe.seed = seed;
  return recipe;
}

constexpr std::array<std::uint8_t, 3> kWhitePaper{255, 255, 255};
constexpr std::array<std::uint8_t, 3> kOffWhite{246, 244, 238};

TEST(ImagingPaper, ShadowsOfATexturedDiscGoWithTheOption) {
  // With the three options, the shadow goes and the disc stays whole; keeping shadows (as the
  // two options did) leaves the shadow there.
  struct Case {
    PaperShadow shadow;
    std::array<std::uint8_t, 3> paper;
    int quality;
  };
  const Case cases[] = {
      {PaperShadow::drop, kWhitePaper, 95},  {PaperShadow::drop, kOffWhite, 80},
      {PaperShadow::drop, kWhitePaper, 80},  {PaperShadow::contact, kWhitePaper, 95},
      {PaperShadow::contact, kOffWhite, 95}, {PaperShadow::contact, kWhitePaper, 80},
  };
  unsigned seed = 40;
  for (const Case& c : cases) {
    const PaperPhotoRecipe recipe =
        recipe_of(PaperSubject::textured_disc, c.shadow, c.paper, 0, c.quality, ++seed);
    SCOPED_TRACE(describe(recipe));
    const auto made = glimmora::testing::paper_photo(recipe);
    const Image kept = remove_background(made.photo, std::nullopt, photo_options(Shadows::keep));
    const Image gone = remove_background(made.photo, std::nullopt, photo_options(Shadows::remove));
    EXPECT_LT(holes(gone, made.truth), 0.01);
    EXPECT_LT(visible_error(gone, made.truth), visible_error(kept, made.truth));
    EXPECT_LT(visible_error(gone, made.truth), 4.5);
  }
}

TEST(ImagingPaper, PaperAloneIsRemovedWholeAndTheBoxIsTheSubjects) {
  // Noisy paper, flat or lit unevenly (brighter in the middle): nothing of it stays visible,
  // and with a disc on it the trimmed box is the disc's.
  struct Case {
    std::array<std::uint8_t, 3> paper;
    int falloff;
    int quality;
  };
  const Case cases[] = {
      {kWhitePaper, 0, 0},
      {kOffWhite, 0, 0},
      {kWhitePaper, 6, 0},
  };
  unsigned seed = 60;
  for (const Case& c : cases) {
    for (const Shadows shadows : {Shadows::keep, Shadows::remove}) {
      const PaperPhotoRecipe recipe = recipe_of(PaperSubject::textured_disc, PaperShadow::none,
                                                c.paper, c.falloff, c.quality, ++seed);
      SCOPED_TRACE(describe(recipe));
      const auto made = glimmora::testing::paper_photo(recipe);
      const std::optional<Box> box =
          detail::RemovedRows(made.photo, std::nullopt, photo_options(shadows)).content_box();
      ASSERT_TRUE(box.has_value());
      const Box want = *truth_box(made.truth);
      EXPECT_LE(std::abs(box->left - want.left), 1);
      EXPECT_LE(std::abs(box->top - want.top), 1);
      EXPECT_LE(std::abs(box->right - want.right), 1);
      EXPECT_LE(std::abs(box->bottom - want.bottom), 1);
      const Image out = remove_background(made.photo, std::nullopt, photo_options(shadows));
      EXPECT_EQ(left_over(out, made.truth) / 255, 0) << "paper left visible";
    }
  }
}

TEST(ImagingPaper, NoiseLighterThanOffWhitePaperLeavesNoHalo) {
  // Above an off-white paper a JPEG's ringing and the grain make pixels a few levels lighter
  // than the paper around the subject. Un-mixed as a colour over the paper they came out half
  // opaque (two levels of 10 left above 245), a speckled halo that also widened the trimmed box.
  for (const int quality : {80, 95}) {
    for (const Shadows shadows : {Shadows::keep, Shadows::remove}) {
      const PaperPhotoRecipe recipe = recipe_of(PaperSubject::textured_disc, PaperShadow::none,
                                                kOffWhite, 0, quality, 90 + quality);
      SCOPED_TRACE(describe(recipe));
      const auto made = glimmora::testing::paper_photo(recipe);
      const Image out = remove_background(made.photo, std::nullopt, photo_options(shadows));
      const Box want = *truth_box(made.truth);
      // Clearly visible pixels more than two pixels out of the subject's box that are lighter
      // than the paper in every channel.
      int halo = 0;
      for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
          const bool far =
              x < want.left - 2 || y < want.top - 2 || x >= want.right + 2 || y >= want.bottom + 2;
          const std::uint8_t* px = made.photo.pixel(x, y);
          const bool lighter = px[0] > kOffWhite[0] && px[1] > kOffWhite[1] && px[2] > kOffWhite[2];
          halo += far && lighter && out.pixel(x, y)[3] >= 32 ? 1 : 0;
        }
      }
      EXPECT_EQ(halo, 0);
      EXPECT_LT(holes(out, made.truth), 0.01);
    }
  }
}

TEST(ImagingPaper, AContactShadowGoesRightUpToTheSubject) {
  // The dark core of a soft contact shadow, right under a textured box resting on the paper, is
  // where the shadow's growth stops at the subject's texture. Smooth edges took the rest of it for
  // a soft shadow of the subject and left it as a translucent grey smear that also lengthened the
  // trimmed box. Only the rim right under the subject may stay.
  const Image box = glimmora::fixtures::textured_disc(360, 7).view(Box{0, 0, 360, 250});
  for (const auto& paper : {glimmora::fixtures::kWhitePaper, glimmora::fixtures::kOffWhitePaper}) {
    glimmora::fixtures::Laying laying;
    laying.paper = paper;
    laying.shadow = glimmora::fixtures::Shadow::contact;
    laying.jpeg_quality = 95;
    laying.seed = static_cast<std::uint64_t>(paper.corners);
    SCOPED_TRACE("paper " + std::to_string(paper.corners));
    const glimmora::fixtures::PhotoScene scene = glimmora::fixtures::lay_on_paper(box, laying);
    const Image out =
        remove_background(scene.picture, std::nullopt, photo_options(Shadows::remove));
    int below = 0;  // visible pixels more than two pixels under the subject
    for (int y = scene.box.bottom + 2; y < out.height(); ++y) {
      for (int x = 0; x < out.width(); ++x) {
        below += out.pixel(x, y)[3] >= 16 ? 1 : 0;
      }
    }
    // A few pixels of grain may stay; the smear was rows of them.
    EXPECT_LT(below, scene.box.width() / 10);
    EXPECT_LT(holes(out, scene.truth), 0.01);
  }
}

TEST(ImagingPaper, PaperSeenThroughAGapInThePhotoGoesUnlessKept) {
  // A textured ring on paper: the paper in its middle is enclosed, out of the fill's reach. With
  // the three options it is paper (flat, noise only) and goes; with shadows kept it stays, as
  // Keep inner white keeps enclosed white; a keep choice on it keeps it.
  ImageBuffer ring_buffer(200, 200);
  const Image disc = glimmora::fixtures::textured_disc(200, 3);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      std::uint8_t* out = ring_buffer.row(y) + static_cast<std::size_t>(x) * 4;
      std::copy_n(disc.pixel(x, y), 4, out);
      const double r = std::hypot(x - 99.5, y - 99.5);
      out[3] = static_cast<std::uint8_t>(out[3] * std::clamp(r - 50.0, 0.0, 1.0));
    }
  }
  const Image ring = std::move(ring_buffer).finish();
  for (const auto& paper : {glimmora::fixtures::kWhitePaper, glimmora::fixtures::kLitPaper}) {
    for (const int quality : {80, 95}) {
      glimmora::fixtures::Laying laying;
      laying.paper = paper;
      laying.jpeg_quality = quality;
      laying.seed = static_cast<std::uint64_t>(quality) + paper.corners;
      SCOPED_TRACE("paper " + std::to_string(paper.corners) + ", q" + std::to_string(quality));
      const glimmora::fixtures::PhotoScene scene = glimmora::fixtures::lay_on_paper(ring, laying);
      const int cx = (scene.box.left + scene.box.right) / 2;
      const int cy = (scene.box.top + scene.box.bottom) / 2;
      // How many pixels of the middle of the gap (61 x 61) are clearly visible, and the mean
      // alpha there.
      auto visible_in_gap = [&](const Image& out) {
        int visible = 0;
        for (int y = cy - 30; y <= cy + 30; ++y) {
          for (int x = cx - 30; x <= cx + 30; ++x) {
            visible += out.pixel(x, y)[3] >= 32 ? 1 : 0;
          }
        }
        return visible;
      };
      const Image photo =
          remove_background(scene.picture, std::nullopt, photo_options(Shadows::remove));
      // A speck of the JPEG's blocks may stay; the paper went.
      EXPECT_EQ(visible_in_gap(photo), 0);
      EXPECT_LT(holes(photo, scene.truth), 0.01);
      const Image kept =
          remove_background(scene.picture, std::nullopt, photo_options(Shadows::keep));
      EXPECT_EQ(visible_in_gap(kept), 61 * 61);
      RemovalOptions keep_it = photo_options(Shadows::remove);
      keep_it.choices = {{cx, cy, ChoiceVerb::keep}};
      EXPECT_EQ(visible_in_gap(remove_background(scene.picture, std::nullopt, keep_it)), 61 * 61);
    }
  }
}

TEST(ImagingPaper, AGreyObjectKeepsItsBodyBesideItsShadow) {
  for (const int quality : {0, 80, 95}) {
    const PaperPhotoRecipe recipe =
        recipe_of(PaperSubject::grey_object, PaperShadow::drop, kWhitePaper, 0, quality, 80);
    SCOPED_TRACE(describe(recipe));
    const auto made = glimmora::testing::paper_photo(recipe);
    const Image out = remove_background(made.photo, std::nullopt, photo_options(Shadows::remove));
    EXPECT_LT(holes(out, made.truth), 0.01);
    EXPECT_LT(visible_error(out, made.truth), 4.0);
  }
}

TEST(ImagingPaper, RemovingShadowsTakesNothingOfAShadedObject) {
  // A white or grey object's shading darkens it smoothly with little change of hue, as a shadow
  // darkens the paper; its texture tells them apart. Removing shadows takes the shadow beside or
  // under it and leaves nearly as much of the object as keeping shadows does (where it once took
  // nine tenths of a white one).
  struct Case {
    PaperSubject subject;
    PaperShadow shadow;
    std::array<std::uint8_t, 3> paper;
    int quality;
  };
  const Case cases[] = {
      {PaperSubject::white_object, PaperShadow::none, kWhitePaper, 95},
      {PaperSubject::white_object, PaperShadow::drop, kWhitePaper, 95},
      {PaperSubject::white_object, PaperShadow::contact, kWhitePaper, 80},
      {PaperSubject::white_object, PaperShadow::drop, kOffWhite, 80},
      {PaperSubject::grey_object, PaperShadow::contact, kWhitePaper, 95},
      {PaperSubject::grey_object, PaperShadow::none, kOffWhite, 80},
  };
  unsigned seed = 120;
  for (const Case& c : cases) {
    const PaperPhotoRecipe recipe = recipe_of(c.subject, c.shadow, c.paper, 0, c.quality, ++seed);
    SCOPED_TRACE(describe(recipe));
    const auto made = glimmora::testing::paper_photo(recipe);
    const Image kept = remove_background(made.photo, std::nullopt, photo_options(Shadows::keep));
    const Image gone = remove_background(made.photo, std::nullopt, photo_options(Shadows::remove));
    EXPECT_LE(holes(gone, made.truth), holes(kept, made.truth) + 0.1);
  }
}

TEST(ImagingPaper, ASmoothGreyPartBehindAnOutlineStaysWhenShadowsGo) {
  // On noisy off-white paper, a smooth grey disc (a white bird's shaded plumage) inside a dark
  // outline, which opens at one place into a soft fade to the paper. The shadow's growth gets in
  // there, but the disc meets the paper nowhere else: it is the subject, not a shadow.
  const int n = 96;
  const double c = (n - 1) / 2.0;
  const double disc = 0.3 * n;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(n) * n * 4, 255);
  std::uint32_t grain = 12345;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double r = std::hypot(x - c, y - c);
      const bool gap = x - c > 0 && y - c < 0 && std::abs(std::abs(x - c) - std::abs(y - c)) < 6;
      double value = 246.0;
      if (r < disc) {
        value = 222.0 - 12.0 * (x + y - 2 * c) / (2 * disc);  // smooth shading
      } else if (gap && r < disc + 8) {
        value = 210.0 + 36.0 * (r - disc) / 8;  // the soft opening
      } else if (r < disc + 2) {
        value = 90.0;  // the outline
      }
      grain = grain * 1664525u + 1013904223u;
      value += static_cast<double>(grain >> 29) - 3.5;  // noise of a few levels
      std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * n + x) * 4;
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    }
  }
  const Image photo = Image::from_vector(n, n, rgba);
  const Image out = remove_background(photo, std::nullopt, photo_options(Shadows::remove));
  int inside = 0;
  int lost = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (std::hypot(x - c, y - c) < disc - 3) {
        ++inside;
        lost += out.pixel(x, y)[3] < 128 ? 1 : 0;
      }
    }
  }
  EXPECT_LT(lost, inside / 100) << lost << " of " << inside << " pixels of the disc lost";
  EXPECT_EQ(out.pixel(2, 2)[3], 0) << "the paper goes";
}

TEST(ImagingPaper, AKeepOnTheShadowKeepsIt) {
  const auto made = glimmora::testing::paper_photo(
      recipe_of(PaperSubject::textured_disc, PaperShadow::drop, kWhitePaper, 0, 0, 90));
  // A point in the drop shadow, beyond the disc: down and to the right of it.
  const int x = 90;
  const int y = 88;
  ASSERT_EQ(made.truth.pixel(x, y)[3], 0);
  ASSERT_LT(made.photo.pixel(x, y)[0], 200);
  RemovalOptions options = photo_options(Shadows::remove);
  ASSERT_EQ(remove_background(made.photo, std::nullopt, options).pixel(x, y)[3], 0);
  options.choices = {{x, y, ChoiceVerb::keep}};
  const Image kept = remove_background(made.photo, std::nullopt, options);
  EXPECT_EQ(kept.pixel(x, y)[3], 255);
  EXPECT_EQ(kept.pixel(x + 3, y - 2)[3], 255) << "the whole shadow is kept";
  EXPECT_EQ(kept.pixel(2, 2)[3], 0) << "the paper is no shadow of itself";
}

TEST(ImagingPaper, AKeepOnTheShadowOfExactWhitePaperKeepsTheShadowOnly) {
  // Paper of exact white, whatever the other options: a keep on the shadow keeps the shadow, and
  // the white paper around it stays background (the paper is no shadow of itself).
  const Image ring = glimmora::testing::shadowed_ring(128);
  const int x = 99;  // in the shadow's darkest part, beyond the ring, down and to the right
  const int y = 99;
  ASSERT_LT(ring.pixel(x, y)[0], 200);
  for (const Background where : {Background::all, Background::border}) {
    for (const Edges edges : {Edges::hard, Edges::smooth}) {
      SCOPED_TRACE(std::string(to_string(where)) + "/" + std::string(to_string(edges)));
      RemovalOptions options(where, edges);
      options.shadows = Shadows::remove;
      ASSERT_EQ(remove_background(ring, std::nullopt, options).pixel(x, y)[3], 0);
      options.choices = {{x, y, ChoiceVerb::keep}};
      const Image kept = remove_background(ring, std::nullopt, options);
      EXPECT_EQ(kept.pixel(x, y)[3], 255);
      EXPECT_EQ(kept.pixel(10, 64)[3], 0) << "paper left of the ring";
      EXPECT_EQ(kept.pixel(64, 10)[3], 0) << "paper above the ring";
    }
  }
}

TEST(ImagingPaper, IslandsOfNoiseAwayFromTheSubjectBecomePaper) {
  // 40 x 40 marks of paper (3) with a kept subject (0) in the left half. Left pixels (1): a
  // cluster of five far from the subject, a rim touching it only at a corner, and a block of
  // 9 x 9 = 81, more than an island of noise has on a picture this small.
  constexpr int kSide = 40;
  detail::ByteMap marks(kSide * kSide, detail::kBackgroundItself);
  auto mark = [&](int x, int y) -> std::uint8_t& { return marks[y * kSide + x]; };
  for (int y = 5; y < 15; ++y) {
    for (int x = 2; x < 10; ++x) {
      mark(x, y) = 0;
    }
  }
  for (const auto& [x, y] : {std::pair{30, 3}, {31, 3}, {31, 4}, {32, 5}, {33, 6}}) {
    mark(x, y) = 1;
  }
  mark(10, 15) = 1;  // meets the subject at its corner
  mark(11, 16) = 1;
  for (int y = 28; y < 37; ++y) {
    for (int x = 28; x < 37; ++x) {
      mark(x, y) = 1;
    }
  }
  detail::clear_paper_islands(marks, kSide, kSide);
  EXPECT_EQ(mark(30, 3), detail::kBackgroundItself);
  EXPECT_EQ(mark(33, 6), detail::kBackgroundItself) << "corners join an island";
  EXPECT_EQ(mark(11, 16), 1) << "the subject's rim stays";
  EXPECT_EQ(mark(32, 32), 1) << "a large island stays";
  EXPECT_EQ(mark(5, 5), 0);
}

TEST(ImagingPaper, PhotographsMatchThePlainRemoval) {
  unsigned seed = 100;
  for (const PaperSubject subject :
       {PaperSubject::textured_disc, PaperSubject::white_object, PaperSubject::grey_object}) {
    for (const PaperShadow shadow : {PaperShadow::none, PaperShadow::drop, PaperShadow::contact}) {
      ++seed;
      const int quality = seed % 2 == 0 ? 80 : 0;
      PaperPhotoRecipe recipe = recipe_of(subject, shadow, seed % 3 == 0 ? kOffWhite : kWhitePaper,
                                          seed % 4 == 0 ? 6 : 0, quality, seed);
      recipe.side = 96;
      const auto made = glimmora::testing::paper_photo(recipe);
      for (const RemovalOptions& options :
           {photo_options(Shadows::remove), photo_options(Shadows::keep),
            RemovalOptions(Background::all, Edges::smooth), [] {
              RemovalOptions o(Background::all, Edges::hard);
              o.shadows = Shadows::remove;
              o.choices = {{80, 78, ChoiceVerb::keep}, {10, 10, ChoiceVerb::remove}};
              return o;
            }()}) {
        SCOPED_TRACE(describe(recipe) + ", " + std::string(to_string(options.background)) + "/" +
                     std::string(to_string(options.edges)) + "/" +
                     std::string(to_string(options.shadows)));
        EXPECT_TRUE(same_pixels(remove_background(made.photo, std::nullopt, options),
                                plain::remove_background(made.photo, std::nullopt, options)));
      }
    }
  }
}

}  // namespace
}  // namespace glimmora::imaging
