// The generated photographs on white: each is what its name says, so that tests built on them
// measure the removal and not a fault of the scene.
#include "tests/support/photo_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "glimmora/imaging/decode.h"

namespace glimmora::fixtures {
namespace {

using imaging::Box;
using imaging::Image;

class PhotoScenes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { imaging::init_imaging("unit_tests"); }
};

// Mean of R, G and B over the box `b` of `img`.
double mean_level(const Image& img, const Box& b) {
  double sum = 0.0;
  for (int y = b.top; y < b.bottom; ++y) {
    for (int x = b.left; x < b.right; ++x) {
      const std::uint8_t* p = img.pixel(x, y);
      sum += p[0] + p[1] + p[2];
    }
  }
  return sum / (3.0 * b.width() * b.height());
}

// Standard deviation of the green channel over the box `b` of `img`.
double spread(const Image& img, const Box& b) {
  double sum = 0.0;
  double squares = 0.0;
  for (int y = b.top; y < b.bottom; ++y) {
    for (int x = b.left; x < b.right; ++x) {
      const double v = img.pixel(x, y)[1];
      sum += v;
      squares += v * v;
    }
  }
  const double n = static_cast<double>(b.width()) * b.height();
  return std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
}

// Mean absolute difference of R, G and B between two pictures of one size.
double mean_difference(const Image& a, const Image& b) {
  double sum = 0.0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      for (int c = 0; c < 3; ++c) {
        sum += std::abs(a.pixel(x, y)[c] - b.pixel(x, y)[c]);
      }
    }
  }
  return sum / (3.0 * a.width() * a.height());
}

Box corner_patch(const Image& img, int corner, int side) {
  const int left = corner % 2 == 0 ? 0 : img.width() - side;
  const int top = corner / 2 == 0 ? 0 : img.height() - side;
  return {left, top, left + side, top + side};
}

TEST_F(PhotoScenes, EachSceneHoldsItsSubjectWhereTheTruthSaysOnItsPaper) {
  for (const NamedScene& named : photo_scenes()) {
    SCOPED_TRACE(named.name);
    const PhotoScene& scene = named.scene;
    const Image& picture = scene.picture;
    ASSERT_EQ(picture.width(), scene.truth.width());
    ASSERT_EQ(picture.height(), scene.truth.height());
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        ASSERT_EQ(picture.pixel(x, y)[3], 255) << "at " << x << ", " << y;
      }
    }

    // The paper's corners are at the paper's level, whatever lies in the middle.
    for (int corner = 0; corner < 4; ++corner) {
      EXPECT_NEAR(mean_level(picture, corner_patch(picture, corner, 6)), named.laying.paper.corners,
                  1.5)
          << "corner " << corner;
    }

    // Where the truth is opaque, the picture shows the truth's colour, give or take the noise
    // and the encoder; outside the box (beyond the shadow's reach and the encoder's blocks) the
    // truth is empty.
    long opaque = 0;
    double difference = 0.0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const std::uint8_t* t = scene.truth.pixel(x, y);
        const bool in_box = x >= scene.box.left && x < scene.box.right && y >= scene.box.top &&
                            y < scene.box.bottom;
        if (!in_box) {
          ASSERT_EQ(t[3], 0) << "truth outside the box at " << x << ", " << y;
        }
        if (t[3] == 255) {
          ++opaque;
          for (int c = 0; c < 3; ++c) {
            difference += std::abs(picture.pixel(x, y)[c] - t[c]);
          }
        }
      }
    }
    if (scene.box.empty()) {
      EXPECT_EQ(opaque, 0);
      continue;
    }
    // The box is tight: each of its sides touches a pixel of the subject.
    const auto any_alpha = [&](int x0, int y0, int x1, int y1) {
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          if (scene.truth.pixel(x, y)[3] > 0) {
            return true;
          }
        }
      }
      return false;
    };
    const Box& b = scene.box;
    EXPECT_TRUE(any_alpha(b.left, b.top, b.left + 1, b.bottom));
    EXPECT_TRUE(any_alpha(b.right - 1, b.top, b.right, b.bottom));
    EXPECT_TRUE(any_alpha(b.left, b.top, b.right, b.top + 1));
    EXPECT_TRUE(any_alpha(b.left, b.bottom - 1, b.right, b.bottom));
    // Paper on every side of the subject.
    EXPECT_GT(b.left, 0);
    EXPECT_GT(b.top, 0);
    EXPECT_LT(b.right, picture.width());
    EXPECT_LT(b.bottom, picture.height());
    ASSERT_GT(opaque, 0);
    EXPECT_LT(difference / (3.0 * opaque), 6.0);
  }
}

TEST_F(PhotoScenes, UnevenlyLitPaperIsBrighterInTheMiddle) {
  for (const Shadow shadow : {Shadow::none, Shadow::drop}) {
    Laying laying;
    laying.paper = kLitPaper;
    laying.shadow = shadow;
    laying.margin = 0.0;
    laying.noise = 0.0;
    const Image picture = lay_on_paper(no_subject(101, 101), laying).picture;
    EXPECT_NEAR(mean_level(picture, {48, 48, 53, 53}), kLitPaper.middle, 0.5);
    EXPECT_NEAR(mean_level(picture, {0, 0, 2, 2}), kLitPaper.corners, 0.5);
    // Smooth: no step between neighbours larger than a level.
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 1; x < picture.width(); ++x) {
        ASSERT_LE(std::abs(picture.pixel(x, y)[0] - picture.pixel(x - 1, y)[0]), 1);
      }
    }
  }
}

TEST_F(PhotoScenes, TheSensorAndTheEncoderLeaveTheirNoise) {
  Laying laying;
  laying.paper = kOffWhitePaper;
  laying.seed = 5;
  const Image disc = textured_disc(64, 3);
  const Image raw = lay_on_paper(disc, laying).picture;
  laying.jpeg_quality = 95;
  const Image fine = lay_on_paper(disc, laying).picture;
  laying.jpeg_quality = 80;
  const Image coarse = lay_on_paper(disc, laying).picture;

  // The sensor noise on paper away from any clipping: about the laying's 1.5 levels.
  const Box paper = corner_patch(raw, 0, 12);
  EXPECT_NEAR(spread(raw, paper), 1.5, 0.4);
  // The encoder changes the picture, the lower quality more than the higher.
  const double at_95 = mean_difference(raw, fine);
  const double at_80 = mean_difference(raw, coarse);
  EXPECT_GT(at_95, 0.3);
  EXPECT_GT(at_80, at_95);
  // Beside the subject's edge the encoder rings: the paper there strays further from its level
  // than the sensor's noise alone takes it.
  const auto strays_beside_edge = [&](const Image& picture) {
    int most = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        const int dx = x - picture.width() / 2;
        const int dy = y - picture.height() / 2;
        const int d2 = dx * dx + dy * dy;
        if (d2 > 34 * 34 && d2 < 38 * 38) {
          most = std::max(most, std::abs(picture.pixel(x, y)[1] - kOffWhitePaper.middle));
        }
      }
    }
    return most;
  };
  EXPECT_LE(strays_beside_edge(raw), 6);
  EXPECT_GT(strays_beside_edge(coarse), strays_beside_edge(raw) + 8);
  EXPECT_GE(strays_beside_edge(coarse), strays_beside_edge(fine));
}

TEST_F(PhotoScenes, TheSameSeedLaysTheSamePixels) {
  Laying laying;
  laying.shadow = Shadow::drop;
  laying.jpeg_quality = 80;
  laying.seed = 9;
  const Image disc = textured_disc(48, 1);
  const Image first = lay_on_paper(disc, laying).picture;
  EXPECT_EQ(first.to_vector(), lay_on_paper(disc, laying).picture.to_vector());
  laying.seed = 10;
  EXPECT_NE(first.to_vector(), lay_on_paper(disc, laying).picture.to_vector());
}

// Where each shadow falls: the drop shadow below and to the right, wide; the contact shadow right
// under the subject, tight and darker; never on the subject itself.
TEST_F(PhotoScenes, ShadowsDarkenThePaperWhereTheyFall) {
  const Image disc = textured_disc(80, 2);
  Laying laying;
  laying.noise = 0.0;
  const PhotoScene bare = lay_on_paper(disc, laying);
  laying.shadow = Shadow::drop;
  const PhotoScene drop = lay_on_paper(disc, laying);
  laying.shadow = Shadow::contact;
  const PhotoScene contact = lay_on_paper(disc, laying);

  struct Darkest {
    int level = 256;
    int x = 0;
    int y = 0;
  };
  const auto darkest_paper = [](const PhotoScene& scene) {
    Darkest d;
    for (int y = 0; y < scene.picture.height(); ++y) {
      for (int x = 0; x < scene.picture.width(); ++x) {
        if (scene.truth.pixel(x, y)[3] == 0 && scene.picture.pixel(x, y)[1] < d.level) {
          d = {scene.picture.pixel(x, y)[1], x, y};
        }
      }
    }
    return d;
  };
  EXPECT_EQ(darkest_paper(bare).level, 255);

  const Box& box = drop.box;
  const int cx = (box.left + box.right) / 2;
  const int cy = (box.top + box.bottom) / 2;
  const Darkest d = darkest_paper(drop);
  EXPECT_LT(d.level, 215);
  EXPECT_GT(d.x, cx);
  EXPECT_GT(d.y, cy);
  // Above and to the left of the subject the paper stays white.
  EXPECT_EQ(drop.picture.pixel(box.left - 2, box.top - 2)[1], 255);

  const Darkest c = darkest_paper(contact);
  EXPECT_LT(c.level, d.level);
  EXPECT_GE(c.y, cy);
  EXPECT_LE(c.y, box.bottom + 3);
  EXPECT_EQ(contact.picture.pixel(cx, box.top - 3)[1], 255);
  EXPECT_EQ(contact.picture.pixel(cx, box.bottom + 8)[1], 255);

  // The subject's own pixels are the same with or without a shadow.
  for (int y = 0; y < bare.picture.height(); ++y) {
    for (int x = 0; x < bare.picture.width(); ++x) {
      if (bare.truth.pixel(x, y)[3] == 255) {
        ASSERT_EQ(bare.picture.pixel(x, y)[1], drop.picture.pixel(x, y)[1]);
        ASSERT_EQ(bare.picture.pixel(x, y)[1], contact.picture.pixel(x, y)[1]);
      }
    }
  }
}

// The hard subjects are as hard as they say: the white object is all near-white yet textured,
// the grey object sits on a shadow as dark as itself, the disc is textured.
TEST_F(PhotoScenes, TheSubjectsAreTexturedAndAsLightOrDarkAsTheySay) {
  const Image white = textured_white_object(110, 80, 11);
  double farthest = 0.0;
  for (int y = 0; y < white.height(); ++y) {
    for (int x = 0; x < white.width(); ++x) {
      const std::uint8_t* p = white.pixel(x, y);
      if (p[3] == 255) {
        double d = 0.0;
        for (int c = 0; c < 3; ++c) {
          d += (255.0 - p[c]) * (255.0 - p[c]);
        }
        farthest = std::max(farthest, std::sqrt(d));
      }
    }
  }
  EXPECT_LE(farthest, 42.0);
  EXPECT_GT(spread(white, {40, 30, 60, 50}), 1.5);
  EXPECT_GT(spread(textured_disc(96, 7), {38, 38, 58, 58}), 4.0);

  Laying laying;
  laying.shadow = Shadow::contact;
  laying.noise = 0.0;
  const PhotoScene grey = lay_on_paper(grey_object(110, 60, 13), laying);
  const Box& b = grey.box;
  const double body =
      mean_level(grey.picture, {b.left + 20, b.bottom - 6, b.right - 20, b.bottom - 2});
  const double shadow =
      mean_level(grey.picture, {b.left + 20, b.bottom, b.right - 20, b.bottom + 2});
  EXPECT_LT(std::abs(body - shadow), 30.0) << "body " << body << ", shadow " << shadow;
}

}  // namespace
}  // namespace glimmora::fixtures
