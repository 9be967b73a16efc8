/*
 * Runs background removal and icon making on small synthetic pictures whose correct result can be
 * computed from pixel coordinates. Helper functions draw the pictures, and matching predicates say
 * which pixels belong to the page, disc or letters. One group of tests checks alpha and colour
 * against those known shapes. Another compares two routes to the same result: default options
 * against the plain white removal, one thread against four, and make_icon against a reference that
 * carries out its steps one at a time. Noise comes from generators with fixed seeds, so the order
 * of draws is part of a picture's definition.
 */
#include "glimmora/imaging/remove_background.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/threads.h"
#include "glimmora/imaging/white_removal.h"
#include "imaging_support.h"

namespace glimmora::imaging {
namespace {

using testing::make_image;
using testing::Noise;
using testing::pixel_at;
using testing::Rgba;
using testing::same_pixels;

constexpr Rgba kWhite{255, 255, 255, 255};
// The four combinations of background mode and edge mode. Tests that loop over this array expect
// the stated result from all of them, or skip the entries they do not cover.
const RemovalOptions kAllOptions[] = {
    {Background::all, Edges::hard},
    {Background::all, Edges::smooth},
    {Background::border, Edges::hard},
    {Background::border, Edges::smooth},
};

// Gives a failure trace the option pair it ran with, since the same picture is tested under
// several.
std::string describe(RemovalOptions o) {
  return std::string(to_string(o.background)) + "/" + std::string(to_string(o.edges));
}

// A 40 x 40 white page with a one-pixel outline `outline_drop` levels darker than white, from
// (8, 8) to (31, 31); inside it is white again.
Image page(int outline_drop) {
  // A drop of 16 gives grey 239 and a drop of 20 gives 235, both still close to white, so only a
  // thin, weak line separates the inner page from the background.
  const auto grey = static_cast<std::uint8_t>(255 - outline_drop);
  return make_image(40, 40, [grey](int x, int y) {
    const bool inside = x >= 8 && x < 32 && y >= 8 && y < 32;
    const bool edge = inside && (x == 8 || x == 31 || y == 8 || y == 31);
    return edge ? Rgba{grey, grey, grey, 255} : kWhite;
  });
}

// Strict comparisons leave the outline itself out: this covers columns and rows 9 to 30, while the
// outline sits at 8 and 31.
bool in_page(int x, int y) {
  return x > 8 && x < 31 && y > 8 && y < 31;
}

// A blue disc of radius 15 at (20, 20) with white letters on it: a bar and a ring.
constexpr Rgba kDiscBlue{40, 80, 200, 255};
// The bar is 3 x 13 pixels. The ring keeps squared distances 9 to 25 from (24, 20), so radii 3 to
// 5, and its middle stays blue. Both shapes lie wholly inside the disc, so their white has no path
// to the picture's border except through blue.
bool in_letters(int x, int y) {
  const int dx = x - 24;
  const int dy = y - 20;
  const int ring = dx * dx + dy * dy;
  return (x >= 12 && x < 15 && y >= 14 && y < 27) || (ring >= 9 && ring <= 25);
}
// The disc spans 5 to 35 on both axes, which leaves the border of the 40 x 40 picture entirely
// white.
bool in_disc(int x, int y) {
  return (x - 20) * (x - 20) + (y - 20) * (y - 20) <= 15 * 15;
}
Image lettered_disc() {
  return make_image(40, 40, [](int x, int y) {
    if (!in_disc(x, y)) {
      return kWhite;
    }
    return in_letters(x, y) ? kWhite : kDiscBlue;
  });
}

// The share of a pixel (x, y) covered by a disc of radius r at (cx, cy), from 16 x 16 samples.
double disc_coverage(int x, int y, double cx, double cy, double r) {
  int inside = 0;
  for (int sy = 0; sy < 16; ++sy) {
    for (int sx = 0; sx < 16; ++sx) {
      const double px = x + (sx + 0.5) / 16.0 - cx;
      const double py = y + (sy + 0.5) / 16.0 - cy;
      inside += px * px + py * py <= r * r ? 1 : 0;
    }
  }
  return inside / 256.0;
}

// A claim about the pixels that `where` selects. Pixels selected by no expectation of a scene go
// unchecked, which is how outlines and other in-between pixels are left open.
struct Expectation {
  std::string what;
  std::function<bool(int, int)> where;
  bool opaque;  // true: alpha 255; false: alpha 0
};

// One picture, the tolerance passed on as it is (possibly without a value), the option pairs to
// run it with, and what must hold for each of those pairs.
struct Scene {
  std::string name;
  Image picture;
  std::optional<double> tolerance;
  std::vector<RemovalOptions> options;
  std::vector<Expectation> expect;
};

TEST(ImagingRemoveBackground, KeepsAndRemovesWhatEachSceneShows) {
  const auto everywhere = [](int, int) { return true; };
  // Together with in_page this leaves out the one-pixel outline, whose alpha may differ between
  // hard and smooth edges without failing the scene.
  const auto outside_page = [](int x, int y) { return x < 8 || x >= 32 || y < 8 || y >= 32; };
  // Both pictures below draw from this one generator in turn, so an extra draw in the first also
  // changes the second.
  Noise noise(7);
  const Image noisy = make_image(48, 48, [&](int x, int y) {
    if (x >= 16 && x < 32 && y >= 16 && y < 32) {
      return Rgba{30, 30, 30, 255};
    }
    // Called once per channel, so red, green and blue get separate offsets from 241 to 253, that
    // is 247 plus or minus 6, and the noise is slightly coloured.
    auto n = [&] { return static_cast<std::uint8_t>(247 - 6 + noise.next() % 13); };
    return Rgba{n(), n(), n(), 255};
  });
  // A photo's grain: the same offset in every channel, 248 to 255. Its median distance from the
  // background colour is well short of its largest, so twice the median does not cover it.
  const Image grainy = make_image(48, 48, [&](int x, int y) {
    if (x >= 16 && x < 32 && y >= 16 && y < 32) {
      return Rgba{30, 30, 30, 255};
    }
    const auto n = static_cast<std::uint8_t>(248 + noise.next() % 8);
    return Rgba{n, n, n, 255};
  });
  // The first and third scenes use the same picture and tolerance and differ in background mode:
  // the border mode must keep the inner page, the global mode must remove it.
  const Scene scenes[] = {
      {"a page whose outline is 16 levels darker keeps its page",
       page(16),
       42.0,
       {{Background::border, Edges::hard}, {Background::border, Edges::smooth}},
       {{"page", in_page, true}, {"background", outside_page, false}}},
      {"a page whose outline is 20 levels darker keeps its page",
       page(20),
       std::nullopt,
       {{Background::border, Edges::hard}, {Background::border, Edges::smooth}},
       {{"page", in_page, true}, {"background", outside_page, false}}},
      {"the global removal punches the page out",
       page(16),
       42.0,
       {{Background::all, Edges::hard}},
       {{"page", in_page, false}}},
      {"white letters on a disc stay",
       lettered_disc(),
       42.0,
       {{Background::border, Edges::hard}, {Background::border, Edges::smooth}},
       {{"letters", [](int x, int y) { return in_disc(x, y) && in_letters(x, y); }, true},
        {"disc", [](int x, int y) { return in_disc(x, y) && !in_letters(x, y); }, true},
        {"background", [](int x, int y) { return !in_disc(x, y); }, false}}},
      {"a subject touching the border stays and the white beside it goes",
       make_image(30, 20,
                  [](int x, int) {
                    // The subject covers the whole left column and 12 pixels each of the top and
                    // bottom rows, 42 of the 96 border pixels. White still holds the majority with
                    // 54.
                    return x < 12 ? Rgba{180, 20, 20, 255} : kWhite;
                  }),
       42.0,
       {std::begin(kAllOptions), std::end(kAllOptions)},
       {{"subject", [](int x, int) { return x < 12; }, true},
        {"white", [](int x, int) { return x >= 12; }, false}}},
      {"an all-white picture becomes fully transparent",
       make_image(12, 9, [](int, int) { return kWhite; }),
       42.0,
       {std::begin(kAllOptions), std::end(kAllOptions)},
       {{"everything", everywhere, false}}},
      {"at tolerance 0 a light grey reached by the fill stays",
       make_image(
           30, 30,
           [](int x, int y) {
             // Only 5 levels below white, so any slack added to a tolerance of 0 would remove this
             // square.
             return x >= 10 && x < 20 && y >= 10 && y < 20 ? Rgba{250, 250, 250, 255} : kWhite;
           }),
       0.0,
       {std::begin(kAllOptions), std::end(kAllOptions)},
       {{"grey", [](int x, int y) { return x >= 10 && x < 20 && y >= 10 && y < 20; }, true},
        {"white", [](int x, int y) { return x < 10 || x >= 20 || y < 10 || y >= 20; }, false}}},
      {"a background with JPEG-like noise of +-6 levels goes",
       noisy,
       42.0,
       {std::begin(kAllOptions), std::end(kAllOptions)},
       {{"square", [](int x, int y) { return x >= 16 && x < 32 && y >= 16 && y < 32; }, true},
        {"background", [](int x, int y) { return x < 16 || x >= 32 || y < 16 || y >= 32; },
         false}}},
      {"a background with grain of 248 to 255 in all channels alike goes",
       grainy,
       42.0,
       {std::begin(kAllOptions), std::end(kAllOptions)},
       {{"square", [](int x, int y) { return x >= 16 && x < 32 && y >= 16 && y < 32; }, true},
        {"background", [](int x, int y) { return x < 16 || x >= 32 || y < 16 || y >= 32; },
         false}}},
  };
  for (const Scene& scene : scenes) {
    for (const RemovalOptions& options : scene.options) {
      SCOPED_TRACE(scene.name + " (" + describe(options) + ")");
      const Image out = remove_background(scene.picture, scene.tolerance, options);
      // The size checks are fatal because the loops below look up pixels by the scene's own
      // coordinates, which mean nothing if the size has changed.
      ASSERT_EQ(out.width(), scene.picture.width());
      ASSERT_EQ(out.height(), scene.picture.height());
      for (const Expectation& e : scene.expect) {
        int wrong = 0;
        std::string first;
        for (int y = 0; y < out.height(); ++y) {
          for (int x = 0; x < out.width(); ++x) {
            if (!e.where(x, y)) {
              continue;
            }
            // Held as an int so that the failure text prints a number and not a character.
            const int alpha = pixel_at(out, x, y)[3];
            if (alpha != (e.opaque ? 255 : 0)) {
              // Counts all wrong pixels but describes only the first, so a broken region gives one
              // message per expectation instead of hundreds.
              if (wrong++ == 0) {
                first =
                    std::to_string(x) + "," + std::to_string(y) + " alpha " + std::to_string(alpha);
              }
            }
          }
        }
        EXPECT_EQ(wrong, 0) << e.what << " should be " << (e.opaque ? "opaque" : "transparent")
                            << "; first at " << first;
      }
    }
  }
}

// Default-constructed options must give the same pixels as remove_white_background, so callers
// that set no options see no difference between the two functions.
TEST(ImagingRemoveBackground, AllAndHardIsThePlainRemoval) {
  Noise noise(11);
  const Image pictures[] = {
      page(16),
      lettered_disc(),
      make_image(23, 17,
                 [&](int, int) {
                   // Channels run from 200 to 255, so colours fall on either side of the
                   // tolerances tried. The alpha is random too, which covers input that is already
                   // partly transparent.
                   return Rgba{static_cast<std::uint8_t>(200 + noise.next() % 56),
                               static_cast<std::uint8_t>(200 + noise.next() % 56),
                               static_cast<std::uint8_t>(200 + noise.next() % 56), noise.next()};
                 }),
  };
  for (const Image& picture : pictures) {
    // The list includes a tolerance without a value, so the default chosen inside both functions
    // has to agree as well.
    for (const std::optional<double> tolerance :
         {std::optional<double>{}, std::optional(0.0), std::optional(42.0), std::optional(80.5)}) {
      EXPECT_TRUE(same_pixels(remove_background(picture, tolerance, {}),
                              remove_white_background(picture, tolerance)));
    }
  }
}

// Builds a disc whose rim is mixed with white by known amounts, then checks that the removal
// recovers both the amount, as alpha, and the unmixed colour.
TEST(ImagingRemoveBackground, SmoothEdgesUnmixAnAntiAliasedDisc) {
  const Rgba red{200, 40, 60, 255};
  std::vector<double> coverage(40 * 40);
  const Image disc = make_image(40, 40, [&](int x, int y) {
    // The off-grid centre and radius give the rim many different coverages. Each value is stored
    // while the picture is drawn, and the check below reads it back as the expected alpha.
    const double a = disc_coverage(x, y, 19.7, 20.2, 12.3);
    coverage[static_cast<std::size_t>(y) * 40 + x] = a;
    Rgba px{0, 0, 0, 255};
    for (int c = 0; c < 3; ++c) {
      // Ordinary blending over white: at coverage 0.5 the pixel becomes (228, 148, 158), from
      // which the removal should return (200, 40, 60) with alpha near 128.
      px[c] = static_cast<std::uint8_t>(std::lround(red[c] * a + 255 * (1 - a)));
    }
    return px;
  });
  for (const Background background : {Background::all, Background::border}) {
    SCOPED_TRACE(std::string(to_string(background)));
    const Image out = remove_background(disc, 42.0, {background, Edges::smooth});
    int ramp = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        const double a = coverage[static_cast<std::size_t>(y) * 40 + x];
        const Rgba px = pixel_at(out, x, y);
        SCOPED_TRACE(::testing::Message() << x << "," << y << " coverage " << a);
        // Exact comparison is sound here, as a coverage of zero comes from a sample count of zero.
        if (a == 0.0) {
          EXPECT_EQ(px[3], 0);
          continue;
        }
        // Counted before the cut-off below, so faint rim pixels count towards the ramp even though
        // their colour is not checked.
        ramp += px[3] > 0 && px[3] < 255 ? 1 : 0;
        // Un-mixing divides the input's rounding error by the coverage: half a level at coverage
        // 0.25 grows to 2 levels, which is just the colour tolerance allowed below.
        if (a < 0.25) {
          continue;  // too little of the colour left in the input to recover it
        }
        EXPECT_NEAR(px[3], a * 255, 3.0);
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(px[c], red[c], 2.0) << "channel " << c;
        }
      }
    }
    // A circle of radius 12.3 is about 77 pixels round, so 40 is a loose lower bound that a hard
    // cut-out would still miss.
    EXPECT_GT(ramp, 40) << "the rim should be partly transparent all the way round";
  }
}

TEST(ImagingRemoveBackground, SmoothEdgesUnmixASoftShadowTowardsItsDarkColour) {
  // A blue block with a black shadow fading out to its right, laid over white: a faint one
  // (near-white throughout) and darker ones, whose inner part is darker than the tolerance.
  struct Shadow {
    std::string name;
    double darkest;  // the shadow's alpha beside the block
    int width;       // pixels over which it fades to nothing
    bool soft_tail;  // fading as the square of the distance to its end, as a blurred shadow does
  };
  const Shadow shadows[] = {
      {"faint, over 30 pixels", 0.09, 30, false},
      {"dark, over 14 pixels", 0.4, 14, true},
      {"dark, over 8 pixels", 0.3, 8, true},
  };
  constexpr Rgba kBlock{20, 40, 120, 255};
  for (const Shadow& shadow : shadows) {
    const auto shadow_alpha = [&](int x) {
      if (x < 20) {
        return 1.0;
      }
      // Falls from 1 at column 20 to 1/width at the last shadow column. For the 14-pixel shadow,
      // column 27 gives 7/14 = 0.5, squared 0.25, times 0.4, so an alpha of 0.1.
      const double left = std::max(0.0, static_cast<double>(20 + shadow.width - x) / shadow.width);
      return shadow.darkest * (shadow.soft_tail ? left * left : left);
    };
    const Image picture = make_image(60, 20, [&](int x, int y) {
      // Leaves white on all four sides: the widest shadow ends at column 49 of 60, so the border
      // holds nothing but background.
      if (y < 3 || y >= 17 || x < 5 || x >= 20 + shadow.width) {
        return kWhite;
      }
      if (x < 20) {
        return kBlock;
      }
      // Black at alpha a over white is 255 * (1 - a). At the block, the faint shadow is still
      // about 232, while the 0.4 one is 153, 102 levels below white.
      const auto v = static_cast<std::uint8_t>(std::lround(255 * (1 - shadow_alpha(x))));
      return Rgba{v, v, v, 255};
    });
    for (const Background background : {Background::border, Background::all}) {
      SCOPED_TRACE(shadow.name + ", " + std::string(to_string(background)));
      const Image out = remove_background(picture, 42.0, {background, Edges::smooth});
      // Row 10 lies in the middle of rows 3 to 16, away from the hard top and bottom ends of the
      // shadow, so the horizontal fade alone decides the result.
      for (int x = 20; x < 20 + shadow.width; ++x) {
        SCOPED_TRACE(x);
        const Rgba px = pixel_at(out, x, 10);
        EXPECT_NEAR(px[3], shadow_alpha(x) * 255, 3.0);
        // Below this alpha, half a level of input rounding shifts the recovered colour by more
        // than 10 levels, so only the alpha is checked there.
        if (shadow_alpha(x) >= 0.05) {
          EXPECT_LE(px[0], 40) << "the shadow keeps its dark colour instead of turning grey";
        }
      }
      // The block must come through unchanged, both well inside and at column 19, where it touches
      // the shadow.
      EXPECT_EQ(pixel_at(out, 10, 10), kBlock);
      EXPECT_EQ(pixel_at(out, 19, 10), kBlock);
    }
  }
}

TEST(ImagingRemoveBackground, SmoothEdgesTakeNoShadeOfTheSubjectForAShadow) {
  // Grey that darkens away from the background but is the subject's own: it stays (nearly)
  // opaque, where a shadow would have at most half of its alpha. Within the rim, a body that
  // darkens inwards is a little lighter than the colour carried out from further in.
  struct Case {
    std::string name;
    Image picture;
    std::function<bool(int, int)> subject;
    std::vector<Background> backgrounds;
  };
  const Case cases[] = {
      {"a grey body shaded by one level a pixel, behind a soft edge",
       make_image(60, 20,
                  [](int x, int y) {
                    if (y < 3 || y >= 17 || x < 4) {
                      return kWhite;
                    }
                    // The edge fades in over 6 pixels, steps of 9 levels, to 200; the body
                    // then darkens by one level a pixel.
                    const int v = x < 10 ? 255 - 9 * (x - 3) : 200 - (x - 10);
                    const auto g = static_cast<std::uint8_t>(v);
                    return Rgba{g, g, g, 255};
                  }),
       // Its rows along the hard top and bottom edges are rim, un-mixed as any.
       [](int x, int y) { return y >= 5 && y < 15 && x >= 11; },
       {Background::border, Background::all}},
      {"a thin light grey outline around a near-white page, anti-aliased outside",
       make_image(40, 40,
                  [](int x, int y) {
                    // Numbers square rings outwards from the centre, which lies between pixels 19
                    // and 20. Column 34 gives 29 / 2 = 14 and column 35 gives 31 / 2 = 15, so ring
                    // 14 is the outline and ring 15 its anti-aliased outer side.
                    const int d = std::max(std::abs(2 * x - 39), std::abs(2 * y - 39)) / 2;
                    if (d > 15) {
                      return kWhite;
                    }
                    if (d == 15) {
                      return Rgba{238, 238, 238, 255};
                    }
                    return d == 14 ? Rgba{222, 221, 218, 255} : Rgba{246, 245, 244, 255};
                  }),
       [](int x, int y) { return std::max(std::abs(2 * x - 39), std::abs(2 * y - 39)) / 2 <= 14; },
       {Background::border}},
  };
  for (const Case& c : cases) {
    for (const Background background : c.backgrounds) {
      SCOPED_TRACE(c.name + ", " + std::string(to_string(background)));
      const Image out = remove_background(c.picture, 42.0, {background, Edges::smooth});
      for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
          if (c.subject(x, y)) {
            // Read as a black shadow over white, a grey of 200 would get an alpha of only 55, so
            // the limit of 230 clearly separates the two readings.
            ASSERT_GE(pixel_at(out, x, y)[3], 230) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(ImagingRemoveBackground, SmoothColoursGiveTheInputBackOverTheBackground) {
  // Laid over the background colour, every output pixel is the input pixel again.
  const Image picture = lettered_disc();
  for (const RemovalOptions& options : kAllOptions) {
    if (options.edges != Edges::smooth) {
      continue;
    }
    SCOPED_TRACE(describe(options));
    const Image out = remove_background(picture, 42.0, options);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        const Rgba in = pixel_at(picture, x, y);
        const Rgba px = pixel_at(out, x, y);
        for (int c = 0; c < 3; ++c) {
          // Where alpha is 0 this gives 255 whatever the colour, so a fully transparent pixel
          // passes only if the input was white there. The margin of 1.5 leaves room for colour and
          // alpha having been rounded to whole levels.
          const double over_white = (px[c] * px[3] + 255.0 * (255 - px[3])) / 255.0;
          ASSERT_NEAR(over_white, in[c], 1.5) << x << "," << y << " channel " << c;
        }
      }
    }
  }
}

// Checks the estimate by itself: the background colour to within one level, an upper limit on the
// noise, and the threshold derived from them.
TEST(ImagingRemoveBackground, EstimateReadsTheBorder) {
  struct Case {
    std::string name;
    Image picture;
    Rgb colour;
    double max_noise;
  };
  Noise noise(3);
  const Case cases[] = {
      {"clean white", page(16), {255, 255, 255}, 0.0},
      {"a subject on a third of the border does not move it",
       make_image(30, 30,
                  [](int x, int) {
                    // Black takes the left column and 10 pixels each of the top and bottom rows,
                    // 48 of 116 border pixels. A mean would be pulled far from white, yet the
                    // estimate has to stay there with zero noise.
                    return x < 10 ? Rgba{0, 0, 0, 255} : kWhite;
                  }),
       {255, 255, 255},
       0.0},
      {"cream",
       make_image(10, 10,
                  [](int, int) {
                    return Rgba{250, 245, 230, 255};
                  }),
       {250, 245, 230},
       0.0},
      {"noise of +-6",
       make_image(50, 50,
                  [&](int, int) {
                    // Separate draws of 241 to 253 per channel, centred on the expected 247.
                    auto n = [&] { return static_cast<std::uint8_t>(241 + noise.next() % 13); };
                    return Rgba{n(), n(), n(), 255};
                  }),
       {247, 247, 247},
       8.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BackgroundEstimate e = estimate_background(c.picture);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(e.colour[ch], c.colour[ch], 1);
    }
    EXPECT_LE(e.noise, c.max_noise);
    // Holds for the clean pictures too: with zero noise the fill threshold still may not drop
    // below 12 levels.
    EXPECT_GE(e.fill_threshold(), 12.0);
  }
}

// The picture from bar_image must give the same icon under all four option pairs as with the
// removal options left at their defaults.
TEST(ImagingMakeIcon, RemovalOptionsKeepABarOnWhiteAsItIs) {
  const Image bar = testing::bar_image();
  const Image plain = make_icon(bar, {0.0, SizeMode::desktop_icon, 42.0});
  for (const RemovalOptions& options : kAllOptions) {
    SCOPED_TRACE(describe(options));
    EXPECT_TRUE(same_pixels(make_icon(bar, {0.0, SizeMode::desktop_icon, 42.0, options}), plain));
  }
}

// make_icon with removal options, step by step with each step materialised.
Image step_by_step(const Image& working, const IconSettings& s) {
  const std::optional<Box> box =
      crop_rule(working.width(), working.height(), s.crop_percent, s.size_mode);
  const Image cropped = box ? working.view(*box) : working;
  const Image removed = remove_background(cropped, s.tolerance, s.removal);
  // On a photograph's noisy paper with smooth edges, pixels too faint to see do not widen the
  // trimmed box.
  const int least = detail::RemovedRows(cropped, s.tolerance, s.removal).least_visible();
  std::optional<Box> content;
  for (int y = 0; y < removed.height(); ++y) {
    for (int x = 0; x < removed.width(); ++x) {
      if (removed.pixel(x, y)[3] >= least) {
        // The box is half-open: a single visible pixel at (3, 4) gives 3, 4, 4, 5, and later
        // pixels can only widen it. If no pixel is visible it stays empty and the whole picture
        // goes on to the fit.
        content = content ? Box{std::min(content->left, x), std::min(content->top, y),
                                std::max(content->right, x + 1), std::max(content->bottom, y + 1)}
                          : Box{x, y, x + 1, y + 1};
      }
    }
  }
  const Image trimmed = content ? removed.view(*content) : removed;
  const std::optional<Size> target = target_size(s.size_mode);
  // A size mode without a target skips the fit and keeps the trimmed size.
  return target ? fit_and_pad(trimmed, *target) : trimmed.packed();
}

// A photo-like picture with no near-white pixel: smooth colours with a little noise.
Image photo_like(int w, int h, std::uint32_t seed) {
  // Red stays at or below 207, green at or below 68 and blue at or below 187, so no pixel comes
  // near white whatever the size or seed.
  Noise noise(seed);
  return make_image(w, h, [&, w, h](int x, int y) {
    const int n = noise.next() % 9;
    return Rgba{static_cast<std::uint8_t>(20 + 180 * x / w + n), static_cast<std::uint8_t>(60 + n),
                static_cast<std::uint8_t>(30 + 150 * y / h + n), 255};
  });
}

// A blue square with white letters and a soft grey shadow below it, off centre on noisy white;
// with `hole`, a transparent patch beside the square.
Image shadowed_square(bool hole) {
  Noise noise(21);
  return make_image(301, 207, [&, hole](int x, int y) {
    // Drawn before any branch, so each pixel uses exactly one draw. The pictures with and without
    // the hole therefore have the same noise and differ only inside the patch.
    const auto n = static_cast<std::uint8_t>(noise.next() % 4);
    if (x >= 40 && x < 190 && y >= 30 && y < 150) {
      const bool letter = (x / 9 + y / 13) % 5 == 0;
      return letter ? kWhite : Rgba{30, 90, static_cast<std::uint8_t>(160 + n), 255};
    }
    // Fully transparent but with a dark colour underneath, so code that looks at the colour and
    // ignores alpha would take it for part of the subject.
    if (hole && x >= 220 && x < 250 && y >= 60 && y < 90) {
      return Rgba{90, 20, 40, 0};
    }
    // Fades from 60 levels at row 150 to 3 at row 169, so with noise the darkest shadow pixel is
    // 192.
    const int shadow = x >= 44 && x < 200 && y >= 150 && y < 170 ? (170 - y) * 3 : 0;
    const auto v = static_cast<std::uint8_t>(255 - n - shadow);
    return Rgba{v, v, v, 255};
  });
}

TEST(ImagingMakeIcon, RemovalOptionsMatchTheStepByStepComposition) {
  // A photo without near-white takes a shortcut through the plain fit, which must give up as
  // soon as one pixel is near-white: wherever it sits, also where the fit reads it last, and also
  // under a transparent pixel.
  struct Case {
    std::string name;
    Image picture;
  };
  // Redraws the seed 5 photo with a single pixel replaced, so any change from the plain photo's
  // path is due to that pixel alone.
  const auto with_pixel = [](int px, int py, Rgba colour) {
    const Image base = photo_like(301, 207, 5);
    return make_image(
        301, 207, [&](int x, int y) { return x == px && y == py ? colour : pixel_at(base, x, y); });
  };
  const Rgba near_white{250, 246, 252, 255};
  const Case cases[] = {
      {"no near-white pixel", photo_like(301, 207, 5)},
      {"near-white top left", with_pixel(0, 0, near_white)},
      {"near-white bottom right", with_pixel(300, 206, near_white)},
      {"near-white top right", with_pixel(300, 0, near_white)},
      {"near-white in the middle", with_pixel(150, 103, near_white)},
      {"a transparent near-white pixel", with_pixel(150, 206, Rgba{255, 255, 255, 0})},
      {"a transparent dark pixel", with_pixel(0, 206, Rgba{0, 0, 0, 0})},
      {"a small one scaled up", photo_like(13, 9, 6)},
      // Background to remove: the fit reads the removal's rows as it makes them.
      {"a lettered disc on white", lettered_disc()},
      {"a page with a grey outline", page(16)},
      {"a shadowed square off centre on noisy white", shadowed_square(false)},
      {"the same with a transparent patch", shadowed_square(true)},
      {"all white", make_image(57, 31, [](int, int) { return kWhite; })},
  };
  for (const Case& c : cases) {
    for (const auto& mode : SIZE_MAP) {
      // Each picture and size mode is run with and without a crop and under four option pairs,
      // eight comparisons in all. The crop moves the content and the edges that the border is read
      // from.
      for (const double crop : {0.0, 10.0}) {
        for (const RemovalOptions& options : kAllOptions) {
          const IconSettings settings{crop, mode.mode, 42.0, options};
          SCOPED_TRACE(c.name + ", " + std::string(mode.name) + ", crop " + std::to_string(crop) +
                       ", " + describe(options));
          ASSERT_TRUE(
              same_pixels(make_icon(c.picture, settings), step_by_step(c.picture, settings)));
        }
      }
    }
  }
}

TEST(ImagingRemoveBackground, SplitAcrossThreadsGivesTheSingleThreadResult) {
  // Large enough for the row passes to be split.
  Noise noise(13);
  struct Case {
    std::string name;
    Image picture;
    // A pixel that must end up transparent under all option pairs. It guards against both thread
    // counts agreeing on the same wrong answer.
    std::optional<std::pair<int, int>> background_inside;  // removed with Keep inner white
  };
  const Case cases[] = {
      {"white around a lettered, shadowed square",
       make_image(1500, 1400,
                  [&](int x, int y) {
                    const auto n = static_cast<std::uint8_t>(noise.next() % 4);
                    if (x >= 300 && x < 1200 && y >= 300 && y < 1100) {
                      const bool letter = (x / 40 + y / 60) % 5 == 0;
                      return letter ? Rgba{255, 255, 255, 255}
                                    : Rgba{30, 90, static_cast<std::uint8_t>(160 + n), 255};
                    }
                    // Goes from 120 levels at row 1100 down to 3 at row 1139, so the soft edge
                    // covers 40 rows and is long enough to cross a split between threads.
                    const int shadow =
                        x >= 310 && x < 1240 && y >= 1100 && y < 1140 ? (1140 - y) * 3 : 0;
                    const auto v = static_cast<std::uint8_t>(255 - n - shadow);
                    return Rgba{v, v, v, 255};
                  }),
       std::nullopt},
      // A dark "U" open at the top: the white inside it reaches down into the lower rows, but it
      // joins the border only through the opening in the upper rows.
      {"white inside a U that is open at the top",
       make_image(1500, 1400,
                  [](int x, int y) {
                    // Two side walls 30 pixels wide and a floor from row 1270 to 1299, with no lid
                    // at row 300. The fill can reach (700, 1200) only by entering at the top and
                    // running down about 900 rows, so links between blocks of rows must be carried
                    // through.
                    const bool wall = y >= 300 && y < 1300 && x >= 100 && x < 1400 &&
                                      (x < 130 || x >= 1370 || y >= 1270);
                    return wall ? Rgba{40, 40, 40, 255} : kWhite;
                  }),
       std::pair{700, 1200}},
  };
  // The thread count is shared state that outlives a call, so it is saved here and put back after
  // each pair of runs, before the checks.
  const int cores = threads_per_image();
  for (const Case& c : cases) {
    for (const RemovalOptions& options : kAllOptions) {
      SCOPED_TRACE(c.name + " (" + describe(options) + ")");
      set_threads_per_image(1);
      const Image single = remove_background(c.picture, 42.0, options);
      const Image single_icon = make_icon(c.picture, {0.0, SizeMode::desktop_icon, 42.0, options});
      set_threads_per_image(4);
      const Image split = remove_background(c.picture, 42.0, options);
      const Image split_icon = make_icon(c.picture, {0.0, SizeMode::desktop_icon, 42.0, options});
      set_threads_per_image(cores);
      EXPECT_TRUE(same_pixels(split, single));
      EXPECT_TRUE(same_pixels(split_icon, single_icon));
      if (c.background_inside) {
        EXPECT_EQ(pixel_at(split, c.background_inside->first, c.background_inside->second)[3], 0);
      }
    }
  }
}

TEST(ImagingMakeIcon, KeepInnerWhiteKeepsThePageThroughTheFit) {
  // The outline spans columns and rows 8 to 31, so trimming the removed white leaves 24 x 24. Icon
  // pixel (12, 12) is then page pixel (20, 20), well inside the outline, and must still be opaque
  // white.
  const Image icon = make_icon(page(16), {0.0, SizeMode::unchanged, 42.0, {Background::border}});
  ASSERT_EQ(icon.width(), 24);
  ASSERT_EQ(icon.height(), 24);
  EXPECT_EQ(pixel_at(icon, 12, 12), kWhite);
}

}  // namespace
}  // namespace glimmora::imaging
