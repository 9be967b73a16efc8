// Removal choices: the white region a point picks, and what remove and keep do to it, checked on
// small drawn pictures and against the plain rule over generated ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/removal_choices.h"
#include "glimmora/imaging/removal_memory.h"
#include "glimmora/imaging/remove_background.h"
#include "glimmora/imaging/transform.h"
#include "glimmora/imaging/white_removal.h"
#include "tests/support/fixtures.h"
#include "tests/support/plain_choices.h"
#include "tests/unit/imaging_support.h"

namespace glimmora::imaging {
namespace {

using fixtures::make_image;
using fixtures::Rgba;

constexpr double kTolerance = 42.0;

// A dark ring on white: centre (cx, cy), radii inner to outer; with `soft`, its edges are mixed
// with the white over one pixel, as an anti-aliased drawing has them.
Image ring(int w, int h, double cx, double cy, double inner, double outer, bool soft = false) {
  return make_image(w, h, [=](int x, int y) -> Rgba {
    const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
    double cover = d >= inner && d <= outer ? 1.0 : 0.0;
    if (soft) {
      cover = std::clamp(std::min(d - inner + 0.5, outer - d + 0.5), 0.0, 1.0);
    }
    const auto v = static_cast<std::uint8_t>(std::lround(255 - cover * (255 - 30)));
    return {v, v, v, 255};
  });
}

std::string name_of(const RemovalOptions& o) {
  return std::string(to_string(o.background)) + "/" + std::string(to_string(o.edges));
}

TEST(RemovalChoices, ARingsInsideIsEmptiedByRemoveAndFilledByKeep) {
  const Image picture = ring(24, 24, 12, 12, 5, 8);
  const int centre = 12;
  struct Case {
    Background background;
    Edges edges;
    std::vector<ChoiceVerb> verbs;  // choices at the centre, in order
    bool inside_removed;
  };
  const Case cases[] = {
      {Background::all, Edges::hard, {}, true},
      {Background::all, Edges::hard, {ChoiceVerb::keep}, false},
      {Background::all, Edges::hard, {ChoiceVerb::remove}, true},
      {Background::all, Edges::smooth, {ChoiceVerb::keep}, false},
      {Background::border, Edges::hard, {}, false},
      {Background::border, Edges::hard, {ChoiceVerb::remove}, true},
      {Background::border, Edges::hard, {ChoiceVerb::keep}, false},
      {Background::border, Edges::smooth, {ChoiceVerb::remove}, true},
      {Background::border, Edges::smooth, {ChoiceVerb::keep}, false},
  };
  for (const Case& c : cases) {
    RemovalOptions options{c.background, c.edges, {}};
    for (const ChoiceVerb verb : c.verbs) {
      options.choices.push_back({centre, centre, verb});
    }
    const Image out = remove_background(picture, kTolerance, options);
    SCOPED_TRACE(name_of(options) + " with " + std::to_string(c.verbs.size()) + " choices");
    for (int y = 9; y <= 15; ++y) {
      for (int x = 9; x <= 15; ++x) {
        EXPECT_EQ(out.pixel(x, y)[3], c.inside_removed ? 0 : 255) << x << "," << y;
        EXPECT_EQ(out.pixel(x, y)[0], 255);  // colours are never changed on white
      }
    }
    EXPECT_EQ(out.pixel(0, 0)[3], 0) << "the border's background stays removed";
    EXPECT_EQ(out.pixel(12, 5)[3], 255) << "the ring stays";
  }
}

TEST(RemovalChoices, TheLaterChoiceOnARegionWinsWhereverItsPointLies) {
  const Image picture = ring(24, 24, 12, 12, 5, 8);
  struct Case {
    std::vector<RemovalChoice> choices;
    bool inside_removed;
  };
  const Case cases[] = {
      {{{12, 12, ChoiceVerb::keep}, {10, 13, ChoiceVerb::remove}}, true},
      {{{12, 12, ChoiceVerb::remove}, {14, 11, ChoiceVerb::keep}}, false},
      {{{12, 12, ChoiceVerb::keep}, {12, 12, ChoiceVerb::remove}, {9, 12, ChoiceVerb::keep}},
       false},
      // A choice on another region does not touch this one.
      {{{12, 12, ChoiceVerb::remove}, {0, 0, ChoiceVerb::keep}}, true},
  };
  for (const Background background : {Background::all, Background::border}) {
    for (const Edges edges : {Edges::hard, Edges::smooth}) {
      for (const Case& c : cases) {
        const RemovalOptions options{background, edges, c.choices};
        const Image out = remove_background(picture, kTolerance, options);
        SCOPED_TRACE(name_of(options) + ", " + std::to_string(c.choices.size()) + " choices");
        EXPECT_EQ(out.pixel(12, 12)[3], c.inside_removed ? 0 : 255);
        EXPECT_EQ(out.pixel(11, 9)[3], c.inside_removed ? 0 : 255);
      }
    }
  }
}

TEST(RemovalChoices, APointOnTheSubjectOrOutsideChoosesNothing) {
  const Image picture = ring(24, 24, 12, 12, 5, 8, true);
  const RemovalChoice nowhere[] = {
      {12, 5, ChoiceVerb::keep},  // on the ring
      {12, 18, ChoiceVerb::remove},
      {-1, 12, ChoiceVerb::keep},  // beside the picture
      {24, 0, ChoiceVerb::keep},
      {3, 24, ChoiceVerb::keep},
      {100000, -100000, ChoiceVerb::remove},
  };
  for (const Background background : {Background::all, Background::border}) {
    for (const Edges edges : {Edges::hard, Edges::smooth}) {
      const RemovalOptions plain{background, edges, {}};
      const Image expected = remove_background(picture, kTolerance, plain);
      for (const RemovalChoice& choice : nowhere) {
        const Image out = remove_background(picture, kTolerance, {background, edges, {choice}});
        SCOPED_TRACE(name_of(plain) + " at " + std::to_string(choice.x) + "," +
                     std::to_string(choice.y));
        EXPECT_TRUE(testing::same_pixels(out, expected));
      }
    }
  }
}

// A pixel a viewer sees as a light halo: visible, and light.
bool fringe(const std::uint8_t* px) {
  return px[3] >= 64 && std::min({px[0], px[1], px[2]}) > 150;
}

TEST(RemovalChoices, SmoothEdgesLeaveNoFringeAroundARemovedOpening) {
  const Image picture = ring(40, 40, 20, 20, 8, 14, true);
  for (const Background background : {Background::all, Background::border}) {
    const RemovalOptions options{background, Edges::smooth, {{20, 20, ChoiceVerb::remove}}};
    const Image out = remove_background(picture, kTolerance, options);
    SCOPED_TRACE(name_of(options));
    int fringes = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        fringes += fringe(out.pixel(x, y)) ? 1 : 0;
      }
    }
    EXPECT_EQ(fringes, 0);
    // The same picture with hard edges does leave the light mixed pixels: the test can see one.
    const Image hard =
        remove_background(picture, kTolerance, {background, Edges::hard, options.choices});
    int hard_fringes = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        hard_fringes += fringe(hard.pixel(x, y)) ? 1 : 0;
      }
    }
    EXPECT_GT(hard_fringes, 0);
  }
}

// Generated pictures: noisy near-white paper with dark and light-grey shapes, some of them rings,
// and a few transparent pixels.
Image generated(std::mt19937& rng) {
  // Up to 48 wide: the region finder takes sixteen pixels at a time where it can.
  std::uniform_int_distribution<int> size(6, 48);
  const int w = size(rng);
  const int h = size(rng);
  std::vector<Rgba> pixels(static_cast<std::size_t>(w) * h);
  std::uniform_int_distribution<int> noise(0, 3);
  for (Rgba& p : pixels) {
    const auto v = static_cast<std::uint8_t>(255 - noise(rng));
    p = {v, v, static_cast<std::uint8_t>(255 - noise(rng)), 255};
  }
  std::uniform_int_distribution<int> shapes(1, 4);
  const int count = shapes(rng);
  for (int s = 0; s < count; ++s) {
    const int x0 = std::uniform_int_distribution<int>(0, w - 1)(rng);
    const int y0 = std::uniform_int_distribution<int>(0, h - 1)(rng);
    const int x1 = std::uniform_int_distribution<int>(x0, w - 1)(rng);
    const int y1 = std::uniform_int_distribution<int>(y0, h - 1)(rng);
    const int shade = std::uniform_int_distribution<int>(0, 4)(rng);
    const std::uint8_t levels[] = {20, 120, 205, 228, 250};
    const bool outline = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (outline && x != x0 && x != x1 && y != y0 && y != y1) {
          continue;
        }
        const std::uint8_t v = levels[shade];
        pixels[static_cast<std::size_t>(y) * w + x] = {v, v, v, 255};
      }
    }
  }
  if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
    pixels[std::uniform_int_distribution<std::size_t>(0, pixels.size() - 1)(rng)] = {255, 255, 255,
                                                                                     0};
  }
  return make_image(w, h,
                    [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * w + x]; });
}

TEST(RemovalChoices, MatchThePlainRuleOnGeneratedPictures) {
  std::mt19937 rng(18);
  int decided_pixels[3] = {0, 0, 0};  // by decision: the cases must exercise both verbs
  for (int round = 0; round < 300; ++round) {
    const Image picture = generated(rng);
    const int w = picture.width();
    const int h = picture.height();
    RemovalOptions options;
    options.background = round % 2 == 0 ? Background::all : Background::border;
    options.edges = round % 4 < 2 ? Edges::hard : Edges::smooth;
    const int choices = std::uniform_int_distribution<int>(1, 5)(rng);
    for (int c = 0; c < choices; ++c) {
      options.choices.push_back({std::uniform_int_distribution<int>(-1, w)(rng),
                                 std::uniform_int_distribution<int>(-1, h)(rng),
                                 std::uniform_int_distribution<int>(0, 1)(rng) == 0
                                     ? ChoiceVerb::remove
                                     : ChoiceVerb::keep});
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", " + name_of(options));

    // Each choice's region, as the finder gives it and as the plain rule grows it.
    RegionFinder finder(picture,
                        region_rule(kTolerance, options.background, estimate_background(picture)));
    for (const RemovalChoice& choice : options.choices) {
      std::vector<int> found(static_cast<std::size_t>(w) * h, 0);
      std::vector<int> reached(found.size(), 0);
      for (const RegionRun& run : finder.find(choice.x, choice.y)) {
        for (int x = run.left; x < run.right; ++x) {
          const std::size_t i = static_cast<std::size_t>(run.y) * w + x;
          EXPECT_EQ(reached[i]++, 0) << "reached twice: " << x << "," << run.y;
          found[i] = plain::near_white(picture.pixel(x, run.y), kTolerance) ? 1 : 0;
        }
      }
      EXPECT_EQ(found, plain::region(picture, kTolerance, options.background, choice.x, choice.y))
          << "at " << choice.x << "," << choice.y;
    }

    const Image out = remove_background(picture, kTolerance, options);
    if (options.edges == Edges::hard) {
      EXPECT_TRUE(testing::same_pixels(out, plain::hard_removal(picture, kTolerance, options)));
      continue;
    }
    const std::vector<int> decided = plain::decisions(picture, kTolerance, options);
    for (const int d : decided) {
      ++decided_pixels[d];
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int d = decided[static_cast<std::size_t>(y) * w + x];
        if (d == 0) {
          continue;
        }
        const std::array<std::uint8_t, 4> want =
            plain::smooth_decided_pixel(picture, kTolerance, x, y, d);
        const std::uint8_t* got = out.pixel(x, y);
        const Rgba got_rgba{got[0], got[1], got[2], got[3]};
        // A removed pixel within the noise of the paper's field is the paper itself: only its
        // alpha cleared (the plain removal checks that rule; here, the choice's decision).
        const std::uint8_t* px = picture.pixel(x, y);
        const bool paper_itself = d == 1 && got_rgba == Rgba{px[0], px[1], px[2], 0};
        if (!paper_itself) {
          EXPECT_EQ(got_rgba, want) << x << "," << y << " decided " << d;
        }
      }
    }
  }
  EXPECT_GT(decided_pixels[1], 100);
  EXPECT_GT(decided_pixels[2], 100);
}

// A make that remembers the marks before its choices, and the make after it that starts from
// them, give the pixels that makes without a memory give; a memory of another picture, crop,
// tolerance, background or edges is not taken for the one asked about.
TEST(RemovalChoices, AMemoryOfTheLastMakeChangesNoPixel) {
  std::mt19937 rng(1818);
  struct Step {
    const char* what;
    bool same_picture;  // false: the picture mirrored left to right, the same size
    double crop;
    double tolerance;
    int option_pair;  // 0 to 3: all/border times hard/smooth
  };
  // After a make with the first settings, each step's make with choices.
  const Step steps[] = {
      {"a click: the same settings", true, 0.0, kTolerance, 0},
      {"another picture", false, 0.0, kTolerance, 0},
      {"another crop", true, 10.0, kTolerance, 0},
      {"another tolerance", true, 0.0, 20.0, 0},
      {"another background", true, 0.0, kTolerance, 1},
      {"other edges", true, 0.0, kTolerance, 2},
  };
  const RemovalOptions pairs[] = {{Background::all, Edges::hard},
                                  {Background::border, Edges::hard},
                                  {Background::all, Edges::smooth},
                                  {Background::border, Edges::smooth}};
  for (int round = 0; round < 60; ++round) {
    const Image picture = generated(rng);
    const Image mirrored = mirror_left_right(picture);
    const int first_pair = round % 4;
    for (const Step& step : steps) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + step.what);
      RemovalMemory memory;
      // The first make has a choice of its own, which the second keeps first.
      const RemovalChoice own{std::uniform_int_distribution<int>(0, picture.width() - 1)(rng),
                              std::uniform_int_distribution<int>(0, picture.height() - 1)(rng),
                              ChoiceVerb::keep};
      RemovalOptions first_options = pairs[first_pair];
      first_options.choices.push_back(own);
      IconSettings first(0.0, SizeMode::unchanged, kTolerance, first_options);
      first.memory = &memory;
      // Both the make that fills the memory and the one that may take from it are compared.
      const Image before = make_icon(picture, first);
      first.memory = nullptr;
      EXPECT_TRUE(testing::same_pixels(before, make_icon(picture, first)));

      RemovalOptions options = pairs[(first_pair + step.option_pair) % 4];
      options.choices.push_back(own);
      for (int c = std::uniform_int_distribution<int>(1, 3)(rng); c > 0; --c) {
        options.choices.push_back({std::uniform_int_distribution<int>(0, picture.width() - 1)(rng),
                                   std::uniform_int_distribution<int>(0, picture.height() - 1)(rng),
                                   std::uniform_int_distribution<int>(0, 1)(rng) == 0
                                       ? ChoiceVerb::remove
                                       : ChoiceVerb::keep});
      }
      const Image& used = step.same_picture ? picture : mirrored;
      IconSettings click(step.crop, SizeMode::unchanged, step.tolerance, options);
      const Image fresh = make_icon(used, click);
      click.memory = &memory;
      EXPECT_TRUE(testing::same_pixels(make_icon(used, click), fresh));
      // Again, now from what the click's own make left.
      EXPECT_TRUE(testing::same_pixels(make_icon(used, click), fresh));
    }
  }
}

// The removal of every near-white pixel with hard edges and choices is applied as the pipeline
// reads the picture (content box, block averaging, paste) instead of being written out first:
// its icons equal the plain rule's removal cropped, trimmed and fitted step by step, in every size
// mode (a paste, an enlargement, reductions that average blocks), with and without a crop, and
// whether the make finds the regions or takes them from the memory a make before it filled.
TEST(RemovalChoices, RegionAtTakesTheKeptRegionElseFindsAndKeepsIt) {
  const Image picture = ring(40, 30, 20, 15, 5, 9);
  const Image other = mirror_left_right(ring(40, 30, 14, 15, 5, 9));
  RegionRule rule;
  rule.near_white_limit = detail::white_limit(kTolerance);
  auto cells = [](const std::vector<RegionRun>& runs) {
    std::vector<std::tuple<int, int, int>> out;
    for (const RegionRun& run : runs) {
      out.emplace_back(run.y, run.left, run.right);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  RegionFinder finder(picture, rule);
  const auto want = cells(finder.find(20, 15));  // the white inside the ring
  ASSERT_FALSE(want.empty());

  RemovalMemory memory;
  const auto found = region_at(&memory, finder, 20, 15);
  EXPECT_EQ(cells(*found), want);
  // Kept: the same runs are handed out again, to any caller asking the memory.
  EXPECT_EQ(region_at(&memory, finder, 20, 15), found);
  EXPECT_EQ(memory.region(picture, rule.near_white_limit, rule.background, 20, 15), found);
  // Without a memory the region is found, the same.
  const auto unkept = region_at(nullptr, finder, 20, 15);
  EXPECT_NE(unkept, found);
  EXPECT_EQ(cells(*unkept), want);
  // Another picture, even with white at the same point, is never answered from the memory.
  RegionFinder other_finder(other, rule);
  const auto elsewhere = region_at(&memory, other_finder, 20, 15);
  EXPECT_NE(elsewhere, found);
  EXPECT_EQ(cells(*elsewhere), cells(other_finder.find(20, 15)));
}

TEST(RemovalChoices, TheFusedGlobalHardCutMatchesThePlainRuleThroughThePipeline) {
  std::mt19937 rng(2206);
  int changed = 0;  // icons that the choices changed: the cases must exercise kept regions
  for (int round = 0; round < 40; ++round) {
    const Image small = generated(rng);
    // Enlarged pixel by pixel, so that the smaller icons average blocks of several pixels.
    const int k = std::uniform_int_distribution<int>(1, 7)(rng);
    const Image picture = make_image(small.width() * k, small.height() * k, [&](int x, int y) {
      const std::uint8_t* p = small.pixel(x / k, y / k);
      return Rgba{p[0], p[1], p[2], p[3]};
    });
    RemovalOptions options{Background::all, Edges::hard};
    for (int c = std::uniform_int_distribution<int>(1, 4)(rng); c > 0; --c) {
      options.choices.push_back({std::uniform_int_distribution<int>(0, picture.width() - 1)(rng),
                                 std::uniform_int_distribution<int>(0, picture.height() - 1)(rng),
                                 std::uniform_int_distribution<int>(0, 2)(rng) == 0
                                     ? ChoiceVerb::remove
                                     : ChoiceVerb::keep});
    }
    const double crop = round % 3 == 0 ? 10.0 : 0.0;
    for (const SizeModeEntry& mode : SIZE_MAP) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + std::string(mode.name));
      const std::optional<Box> box = crop_rule(picture.width(), picture.height(), crop, mode.mode);
      const Image cropped = box ? picture.view(*box) : picture;
      RemovalOptions on_cropped = options;
      for (RemovalChoice& choice : on_cropped.choices) {
        choice.x -= box ? box->left : 0;
        choice.y -= box ? box->top : 0;
      }
      const Image trimmed = trim_to_content(plain::hard_removal(cropped, kTolerance, on_cropped));
      const Image want = mode.target ? fit_and_pad(trimmed, *mode.target) : trimmed.packed();

      RemovalMemory memory;
      IconSettings settings(crop, mode.mode, kTolerance, options);
      settings.memory = &memory;
      const Image found = make_icon(picture, settings);
      ASSERT_TRUE(testing::same_pixels(found, want));
      EXPECT_TRUE(testing::same_pixels(make_icon(picture, settings), want)) << "from memory";
      if (!testing::same_pixels(found, make_icon(picture, {crop, mode.mode, kTolerance}))) {
        ++changed;
      }
    }
  }
  EXPECT_GT(changed, 20);
}

TEST(RemovalChoices, MakeIconTakesChoicesOnTheWorkingImageThroughTheCrop) {
  // Two rings side by side; the crop cuts a margin, so cropped and working coordinates differ.
  const Image left = ring(30, 30, 15, 15, 5, 9);
  const Image picture = make_image(60, 30, [&](int x, int y) -> Rgba {
    const std::uint8_t* p = left.pixel(x % 30, y);
    return {p[0], p[1], p[2], p[3]};
  });
  const RemovalOptions keep_right{Background::all, Edges::hard, {{45, 15, ChoiceVerb::keep}}};
  const Image icon = make_icon(picture, {10.0, SizeMode::unchanged, kTolerance, keep_right});
  // The trim leaves both rings; the right one's inside is opaque, the left one's removed.
  ASSERT_GT(icon.width(), 30);
  const int mid_y = icon.height() / 2;
  int opaque_left = 0;
  int opaque_right = 0;
  for (int x = 0; x < icon.width(); ++x) {
    const std::uint8_t* p = icon.pixel(x, mid_y);
    if (p[3] == 255 && p[0] == 255) {
      (x < icon.width() / 2 ? opaque_left : opaque_right) += 1;
    }
  }
  EXPECT_EQ(opaque_left, 0);
  EXPECT_GT(opaque_right, 5);
}

}  // namespace
}  // namespace glimmora::imaging
