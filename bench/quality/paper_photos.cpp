// glimmora_paper_photos: how close the removal comes to the subject of generated photographs on
// paper (tests/support/paper_photos.h): coloured, white and grey subjects on white, off-white
// and unevenly lit paper, without shadow, with a drop and with a contact shadow, as they are and
// as JPEG at quality 80 and 95. A quick check while tuning the removal's rules for photographs;
// the quality program measures real photographs.
//
//   glimmora_paper_photos [--per-image]
//
// Per setting: the median visible error (the mean absolute RGB difference of the result and the
// truth laid over dark (32, 32, 40) and over mid grey, the larger), the cases with holes (over
// 1 % of the truth's opaque pixels with alpha < 128 in the result), and the median number of
// pixels by which the trimmed box (pixels with alpha >= 8) is wider or taller than the truth's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/remove_background.h"
#include "tests/support/paper_photos.h"

namespace {

using glimmora::imaging::Background;
using glimmora::imaging::Edges;
using glimmora::imaging::Image;
using glimmora::imaging::RemovalOptions;
using glimmora::imaging::Shadows;
using glimmora::testing::PaperPhotoRecipe;
using glimmora::testing::PaperShadow;
using glimmora::testing::PaperSubject;

// The larger of the errors over a dark and over a mid grey background.
double visible_error(const Image& out, const Image& truth) {
  return std::max(glimmora::testing::error_over(out, truth, {32.0, 32.0, 40.0}),
                  glimmora::testing::error_over(out, truth, {128.0, 128.0, 128.0}));
}

// The box of pixels with alpha >= least, as left, top, right, bottom.
std::vector<int> box(const Image& img, int least) {
  std::vector<int> b{img.width(), img.height(), 0, 0};
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      if (img.pixel(x, y)[3] >= least) {
        b[0] = std::min(b[0], x);
        b[1] = std::min(b[1], y);
        b[2] = std::max(b[2], x + 1);
        b[3] = std::max(b[3], y + 1);
      }
    }
  }
  return b;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  glimmora::imaging::init_imaging(argv[0]);
  const bool per_image = argc > 1 && std::strcmp(argv[1], "--per-image") == 0;
  std::vector<PaperPhotoRecipe> recipes;
  unsigned seed = 1;
  for (const PaperSubject subject :
       {PaperSubject::textured_disc, PaperSubject::white_object, PaperSubject::grey_object}) {
    for (const PaperShadow shadow : {PaperShadow::none, PaperShadow::drop, PaperShadow::contact}) {
      for (const int quality : {0, 80, 95}) {
        for (int paper = 0; paper < 3; ++paper) {
          PaperPhotoRecipe recipe;
          recipe.side = 256;
          recipe.subject = subject;
          recipe.shadow = shadow;
          recipe.jpeg_quality = quality;
          recipe.seed = seed++;
          if (paper == 1) {
            recipe.paper = {246, 244, 238};
          } else if (paper == 2) {
            recipe.paper = {255, 255, 255};
            recipe.falloff = 6;
          }
          recipes.push_back(recipe);
        }
      }
    }
  }
  struct Setting {
    const char* name;
    RemovalOptions options;
  };
  RemovalOptions photo(Background::border, Edges::smooth);
  photo.shadows = Shadows::remove;
  const Setting settings[] = {{"defaults", {}},
                              {"border + smooth", {Background::border, Edges::smooth}},
                              {"border + smooth + shadows", photo}};
  std::printf("%-28s %12s %12s %12s %6s %6s\n", "setting", "err none", "err shadow", "err white",
              "holes", "box+");
  for (const Setting& setting : settings) {
    std::vector<double> plain;
    std::vector<double> shadowed;
    std::vector<double> white;
    std::vector<double> grown;
    int holes = 0;
    for (const PaperPhotoRecipe& recipe : recipes) {
      const glimmora::testing::PaperPhoto made = glimmora::testing::paper_photo(recipe);
      const Image out =
          glimmora::imaging::remove_background(made.photo, std::nullopt, setting.options);
      const double error = visible_error(out, made.truth);
      const bool holed = glimmora::testing::holes(out, made.truth) > 0.01;
      holes += holed ? 1 : 0;
      const std::vector<int> a = box(out, 8);
      const std::vector<int> b = box(made.truth, 1);
      grown.push_back(std::max(a[2] - a[0] - (b[2] - b[0]), a[3] - a[1] - (b[3] - b[1])));
      if (recipe.subject == PaperSubject::white_object) {
        white.push_back(error);
      } else if (recipe.shadow == PaperShadow::none) {
        plain.push_back(error);
      } else {
        shadowed.push_back(error);
      }
      if (per_image) {
        std::printf("  %-60s %6.2f%s box+%.0f\n", glimmora::testing::describe(recipe).c_str(),
                    error, holed ? " holes" : "", grown.back());
      }
    }
    std::printf("%-28s %12.2f %12.2f %12.2f %3d/%zu %6.0f\n", setting.name, median(plain),
                median(shadowed), median(white), holes, recipes.size(), median(grown));
  }
  return 0;
}
