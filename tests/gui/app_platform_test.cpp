// The margin and plate controls beside the size mode, and the row that shows the made icon as
// each platform shows it.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "glimmora/imaging/framing.h"
#include "glimmora/imaging/icon_source.h"
#include "glimmora/imaging/platform_preview.h"
#include "tests/gui/app_fixture.h"

namespace {

using app_test::AppTest;
namespace imaging = glimmora::imaging;

class PlatformTest : public AppTest {
 protected:
  // Replaces the colour chooser with a proc that records its call and answers `answer`.
  void answer_colour_chooser(const std::string& answer) {
    tcl("proc", "tk_chooseColor", "args",
        "set ::chooser_calls [list {*}$args]; return " +
            std::string(answer.empty() ? "{}" : answer));
  }
  std::vector<std::uint8_t> pixel(const imaging::Image& img, int x, int y) {
    const std::uint8_t* p = img.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST_F(PlatformTest, MarginAndPlateControlsShapeTheMadeIcon) {
  load("bar.png", app_test::bar_image(300, 100));
  // Cancelling the chooser changes nothing.
  answer_colour_chooser("");
  app()._choose_plate_colour();
  EXPECT_EQ(app().plate_var->get(), "none");
  EXPECT_NE(tcl("set", "::chooser_calls").find("-initialcolor #ffffff"), std::string::npos);

  // A chosen colour puts a plate behind the subject (a square one unless a shape was chosen).
  answer_colour_chooser("#1e90ff");
  app()._choose_plate_colour();
  EXPECT_EQ(app().plate_var->get(), "square");
  app().plate_var->set("circle");
  app().margin_var->set(20);
  ASSERT_TRUE(make_and_wait());
  const std::optional<imaging::Image> icon = processor_.processed_image();
  ASSERT_TRUE(icon);
  ASSERT_EQ(icon->width(), 256);
  EXPECT_EQ(pixel(*icon, 0, 0)[3], 0) << "outside the circle";
  EXPECT_EQ(pixel(*icon, 128, 4), (std::vector<std::uint8_t>{0x1e, 0x90, 0xff, 255}))
      << "the plate inside the margin";
  // The settings the window made the icon with are the ones the exports use.
  const auto last = processor_.last_settings();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->framing.plate, imaging::PlateShape::circle);
  EXPECT_EQ(last->framing.margin_percent, 20);
  EXPECT_EQ(last->framing.plate_colour, (imaging::Rgb{0x1e, 0x90, 0xff}));
}

TEST_F(PlatformTest, RowShowsEachPlatformsViewAndEmptiesWithTheStrip) {
  load("bar.png", app_test::bar_image(300, 100));
  EXPECT_TRUE(app().platform_row->empty()) << "nothing is made yet";
  for (const char* plate : {"none", "rounded"}) {
    SCOPED_TRACE(plate);
    app().plate_var->set(plate);
    ASSERT_TRUE(make_and_wait());
    // Without a plate or margin the views are fitted from the icon, as the strip's sizes are.
    const auto source = std::string(plate) == "none"
                            ? imaging::IconSource::from_icon(*processor_.processed_image())
                            : processor_.icon_source();
    ASSERT_TRUE(source);
    const auto& photos = app().platform_row->photos();
    ASSERT_EQ(photos.size(), std::size(imaging::ALL_PLATFORM_VIEWS));
    for (std::size_t i = 0; i < photos.size(); ++i) {
      const imaging::PlatformView view = imaging::ALL_PLATFORM_VIEWS[i];
      SCOPED_TRACE(std::string(imaging::platform_view_label(view)) + " " + std::to_string(i));
      const imaging::Image expected = imaging::platform_preview(*source, view);
      EXPECT_EQ(photos[i]->width(), expected.width());
      EXPECT_EQ(photos[i]->get_rgba(), expected.to_vector());
    }
    std::vector<std::string> labels;
    for (const std::string& id :
         tcl_words(app().platform_row->canvas, "find", "withtag", "label")) {
      labels.push_back(tcl(app().platform_row->canvas, "itemcget", id, "-text"));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Windows", "macOS", "Android", "Android", "iOS",
                                                "Browser"}));
  }
  // A transform clears the icon: the row empties with the strip.
  app()._rotate_image();
  wait_for_image();
  EXPECT_TRUE(app().platform_row->empty());
}

}  // namespace
