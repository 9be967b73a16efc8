// Telling a photograph on paper from artwork on white.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "glimmora/imaging/image.h"
#include "glimmora/imaging/photo_look.h"
#include "tests/support/paper_photos.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/imaging_support.h"

namespace glimmora::imaging {
namespace {

using glimmora::testing::PaperPhotoRecipe;
using glimmora::testing::PaperSubject;

// An orange square with a dark outline on exact white, as artwork is drawn.
Image artwork() {
  return testing::make_image(120, 120, [](int x, int y) {
    const bool inside = x >= 30 && x < 90 && y >= 30 && y < 90;
    // The outline is the outer three pixels of the square itself, not a band around it: at mid
    // height x = 30 to 32 is dark and x = 33 is the first orange pixel.
    const bool outline = inside && (x < 33 || x >= 87 || y < 33 || y >= 87);
    return outline  ? testing::Rgba{40, 40, 40, 255}
           : inside ? testing::Rgba{240, 140, 30, 255}
                    : testing::Rgba{255, 255, 255, 255};
  });
}

TEST(ImagingPhotoLook, PhotographsOnPaperAreToldFromArtwork) {
  PaperPhotoRecipe grain;
  grain.subject = PaperSubject::textured_disc;
  const Image photo = glimmora::testing::paper_photo(grain).photo;
  const Image on_dark = testing::solid(80, 80, {30, 30, 30, 255});
  const Image see_through = testing::solid(80, 80, {255, 255, 255, 0});
  struct Case {
    const char* name;
    const Image* image;
    bool from_jpeg;
    bool photograph;
  };
  const Image art = artwork();
  // Grainy paper counts as a photograph with or without the JPEG flag. The artwork pair uses one
  // picture twice, so there the flag alone turns the answer. The dark and the transparent picture
  // carry the flag too and are still refused, so it can't decide by itself.
  const Case cases[] = {
      {"grainy paper", &photo, false, true},
      {"grainy paper from a JPEG", &photo, true, true},
      {"artwork on exact white", &art, false, false},
      {"artwork from a JPEG", &art, true, true},
      {"a dark picture from a JPEG", &on_dark, true, false},
      {"a transparent picture", &see_through, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(looks_like_photograph(*c.image, c.from_jpeg), c.photograph) << c.name;
  }
}

TEST(ImagingPhotoLook, AJpegFileIsToldByItsFirstBytes) {
  const glimmora::fixtures::TempDir dir;
  // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
  // before the returned path is read. Binary mode keeps the \r\n of the PNG signature as written.
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  // The names contradict the contents here and in the next check, so an answer taken from the
  // extension would fail both.
  EXPECT_TRUE(is_jpeg_file(write("photo.png", std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF")));
  EXPECT_FALSE(is_jpeg_file(write("photo.jpg", "\x89PNG\r\n\x1a\n")));
  // Two bytes match the start of a JPEG but end too early to be told as one.
  EXPECT_FALSE(is_jpeg_file(write("short.jpg", "\xFF\xD8")));
  EXPECT_FALSE(is_jpeg_file(dir / "missing.jpg"));
}

}  // namespace
}  // namespace glimmora::imaging
