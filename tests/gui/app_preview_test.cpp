// The live preview handlers: browse, load, crop and size mode changes, tolerance status.
#include <atomic>
#include <filesystem>
#include <thread>

#include <vips/vips8>

#include "glimmora/imaging/svg_child.h"
#include "glimmora/photo_hint.h"
#include "tests/gui/app_fixture.h"

namespace {

using app_test::AppTest;
namespace fs = std::filesystem;

TEST_F(AppTest, LoadShowsTheImageAndEnablesMake) {
  interp().call(app().make_btn, "configure", "-state", "disabled");
  const std::string path = load("logo.png", app_test::gradient_image(300, 200));
  EXPECT_EQ(processor_.original_path(), path);
  EXPECT_EQ(status(), "✅ Image loaded — adjust settings and click Make Icon");
  EXPECT_EQ(state(app().make_btn), "normal");
  EXPECT_EQ(state(app().save_btn), "disabled");
  EXPECT_EQ(state(app().all_sizes_btn), "disabled");
  const std::string image = shown_image();
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(tcl("image", "width", image), "300");
  EXPECT_EQ(tcl("image", "height", image), "200");
  EXPECT_TRUE(app().preview_logic->crop_overlay_ids.empty());
  EXPECT_EQ(app().preview_logic->size_mode, glimmora::imaging::SizeMode::desktop_icon);
}

TEST_F(AppTest, PreviewIsFittedInto620AndNeverEnlarged) {
  ASSERT_TRUE(make_room_for_620());
  struct Case {
    int w, h, pw, ph;
  };
  for (const Case c : {Case{930, 465, 620, 310}, Case{621, 100, 620, 99}, Case{300, 200, 300, 200},
                       Case{100, 1000, 62, 620}}) {
    load("img.png", app_test::gradient_image(c.w, c.h));
    const std::string image = shown_image();
    EXPECT_EQ(tcl("image", "width", image), std::to_string(c.pw)) << c.w << "x" << c.h;
    EXPECT_EQ(tcl("image", "height", image), std::to_string(c.ph)) << c.w << "x" << c.h;
  }
}

// The canvas decides the preview's size: a picture never runs past its edges, nor does the crop
// guide, and a resize makes the preview anew for the new room (up to 620 pixels). A made icon is
// magnified by a smaller whole factor when the canvas is small.
TEST_F(AppTest, PreviewFitsTheCanvasAndFollowsItsSize) {
  glimmora::GlimmoraApp& a = app();
  const auto number = [&](const char* what, const std::string& w) {
    return std::stoi(tcl("winfo", what, w));
  };
  // Everything on the canvas lies within it.
  const auto expect_inside = [&](const char* when) {
    SCOPED_TRACE(when);
    const int cw = number("width", a.canvas);
    const int ch = number("height", a.canvas);
    const std::vector<std::string> box = tcl_words(a.canvas, "bbox", "all");
    ASSERT_EQ(box.size(), 4u);
    EXPECT_GE(std::stoi(box[0]), 0);
    EXPECT_GE(std::stoi(box[1]), 0);
    EXPECT_LE(std::stoi(box[2]), cw);
    EXPECT_LE(std::stoi(box[3]), ch);
    const int iw = std::stoi(tcl("image", "width", shown_image()));
    const int ih = std::stoi(tcl("image", "height", shown_image()));
    EXPECT_LE(std::max(iw, ih), std::min(cw, ch));
  };
  // The window below its usual smallest size: the canvas is far smaller than 620 pixels.
  tcl("wm", "minsize", ".", 1, 1);
  tcl("wm", "geometry", ".", "760x300");
  update();
  ASSERT_LT(number("height", a.canvas), 300);
  load("wide.png", app_test::gradient_image(1200, 600));
  interp().call(a.crop_scale, "set", 20);
  ASSERT_EQ(a.preview_logic->crop_overlay_ids.size(), 4u);
  expect_inside("a wide picture with a crop guide on a small canvas");
  const int small = std::stoi(tcl("image", "width", shown_image()));

  // Larger: the preview follows, once the canvas has settled.
  ASSERT_TRUE(make_room_for_620());
  ASSERT_TRUE(pump_until([&] { return tcl("image", "width", shown_image()) == "620"; }));
  EXPECT_LT(small, 620);
  expect_inside("the same picture after the window grew");
  EXPECT_EQ(a.preview_logic->crop_overlay_ids.size(), 4u);  // the guide came along

  // A made "UI Icon" (48 px, shown magnified 8 times where there is room).
  a.size_mode_var->set("UI Icon");
  interp().call(a.crop_scale, "set", 0);
  ASSERT_TRUE(make_and_wait());
  EXPECT_EQ(tcl("image", "width", shown_image()), "384");
  tcl("wm", "geometry", ".", "760x300");
  ASSERT_TRUE(pump_until([&] { return tcl("image", "width", shown_image()) != "384"; }));
  const int magnified = std::stoi(tcl("image", "width", shown_image()));
  EXPECT_EQ(magnified % 48, 0) << "not a whole magnification";
  expect_inside("a made icon on a small canvas");
  // Its pixels still map to the canvas: the icon's top left pixel is under the photo's corner.
  const std::vector<int> at = coords(a.preview_logic->photo_id);
  EXPECT_EQ(a.icon_pixel_at(at[0], at[1]), (std::optional<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(a.icon_pixel_at(at[0] + magnified - 1, at[1] + magnified - 1),
            (std::optional<std::pair<int, int>>{{47, 47}}));
}

// A made icon's preview magnification: the usual one (8 up to 48 pixels, else 1) where the room
// allows, else the largest whole factor that fits, never below 1.
TEST(IconPreviewScale, WholeFactorsThatFitTheRoom) {
  const struct {
    int width, height, limit, scale;
  } cases[] = {
      {48, 48, 620, 8},   {48, 48, 384, 8},   {48, 48, 383, 7},     {48, 48, 240, 5},
      {48, 48, 30, 1},    {24, 24, 620, 8},   {24, 24, 100, 4},     {48, 20, 200, 4},
      {256, 256, 620, 1}, {256, 256, 100, 1}, {2000, 1000, 620, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glimmora::GlimmoraApp::icon_preview_scale(c.width, c.height, c.limit), c.scale)
        << c.width << "x" << c.height << " within " << c.limit;
  }
}

// Dragging the crop scale gives values such as 7.1999999: the setting and its label take them to
// one decimal.
TEST_F(AppTest, CropLabelShowsTheValueToOneDecimal) {
  load("logo.png", app_test::gradient_image(300, 200));
  const std::pair<double, const char*> cases[] = {
      {7.1999999, "7.2"}, {12.04, "12.0"}, {0.06, "0.1"}, {33.333333, "33.3"}, {50, "50.0"},
  };
  for (const auto& [value, shown] : cases) {
    interp().call(app().crop_scale, "set", value);
    update();
    EXPECT_EQ(tcl("set", tcl(app().crop_label, "cget", "-textvariable")), shown) << value;
    EXPECT_EQ(app().preview_logic->crop_percent, std::stod(shown)) << value;
  }
}

TEST_F(AppTest, CropScaleAndSizeModeRedrawTheGuide) {
  ASSERT_TRUE(make_room_for_620());  // the picture is shown at its own 600 x 300 pixels
  load("logo.png", app_test::gradient_image(600, 300));
  // Moving the scale calls its command with the new value.
  interp().call(app().crop_scale, "set", 10);
  EXPECT_EQ(app().crop_var->get(), 10.0);
  EXPECT_EQ(app().preview_logic->crop_percent, 10.0);
  ASSERT_EQ(app().preview_logic->crop_overlay_ids.size(), 4u);
  const auto top = coords(app().preview_logic->crop_overlay_ids[0]);
  const int x = coords(app().preview_logic->photo_id)[0];
  EXPECT_EQ(top[0] - x, 165);  // "Desktop Icon": the centred square, shrunk by a tenth

  // A write to the size mode (the combo box, or any other) redraws with the new mode.
  app().size_mode_var->set("Unchanged");
  EXPECT_EQ(app().preview_logic->size_mode, glimmora::imaging::SizeMode::unchanged);
  EXPECT_EQ(coords(app().preview_logic->crop_overlay_ids[0])[0] - x, 60);
  interp().call(app().size_combo, "current", 2);
  EXPECT_EQ(app().preview_logic->size_mode, glimmora::imaging::SizeMode::ui_icon);

  interp().call(app().crop_scale, "set", 0);
  EXPECT_TRUE(app().preview_logic->crop_overlay_ids.empty());
}

TEST_F(AppTest, SettingsWithoutAnImageDrawNothing) {
  interp().call(app().crop_scale, "set", 20);
  app().size_mode_var->set("UI Icon");
  EXPECT_EQ(tcl(app().canvas, "find", "all"), "");
  EXPECT_EQ(status(), glimmora::GlimmoraApp::READY_STATUS);
}

TEST_F(AppTest, LivePhotoIsMadeOncePerWorkingImage) {
  load("logo.png", app_test::gradient_image(400, 300));
  const std::string first = shown_image();
  for (const double crop : {5.0, 17.5, 33.0, 0.0}) {
    interp().call(app().crop_scale, "set", crop);
    EXPECT_EQ(shown_image(), first);
  }
  for (const char* mode : {"UI Icon", "Tooltip Icon", "Unchanged"}) {
    app().size_mode_var->set(mode);
    EXPECT_EQ(shown_image(), first);
  }
  // Each new working image gets its own photo.
  std::string previous = first;
  for (const auto& step :
       {&glimmora::GlimmoraApp::_rotate_image, &glimmora::GlimmoraApp::_flip_horizontal,
        &glimmora::GlimmoraApp::_flip_vertical, &glimmora::GlimmoraApp::_reset_image}) {
    (app().*step)();
    const std::string now = shown_image();
    EXPECT_NE(now, previous);
    previous = now;
  }
  load("other.png", app_test::gradient_image(400, 300));
  EXPECT_NE(shown_image(), previous);
}

TEST_F(AppTest, ToleranceStatusRoundsHalvesToEvenOnlyWithAnImage) {
  interp().call(app().tolerance_scale, "set", 42.5);
  EXPECT_EQ(status(), glimmora::GlimmoraApp::READY_STATUS);
  load("logo.png", app_test::gradient_image(40, 30));
  const std::pair<double, const char*> cases[] = {
      {42.5, "42"},   {43.5, "44"}, {42.49, "42"}, {0.5, "0"},   {1.5, "2"},
      {199.5, "200"}, {0, "0"},     {200, "200"},  {17.2, "17"},
  };
  for (const auto& [value, shown] : cases) {
    interp().call(app().tolerance_scale, "set", value);
    EXPECT_EQ(status(), std::string("Tolerance set to ") + shown +
                            " (higher = more aggressive white removal)")
        << value;
  }
  EXPECT_EQ(app().tolerance_var->get(), 17.2);
  // The tolerance does not redraw the preview.
  EXPECT_TRUE(app().preview_logic->crop_overlay_ids.empty());
}

TEST_F(AppTest, FailedLoadKeepsThePreviousPicture) {
  const std::string good = load("good.png", app_test::gradient_image(64, 48));
  const std::string image = shown_image();
  app().status_var->set("kept");
  const std::string broken = (fs::path(files_.path()) / "broken.png").string();
  app_test::write_text(broken, "\x89PNG\r\n\x1a\nbroken");
  dialogs().answer("tk_messageBox", "ok");
  app()._load_image(broken);
  wait_for_image();
  const auto calls = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(gui_test::DialogSeam::option(calls[0], "-title"), "Load Failed");
  EXPECT_EQ(gui_test::DialogSeam::option(calls[0], "-icon"), "error");
  EXPECT_EQ(processor_.original_path(), good);
  EXPECT_EQ(shown_image(), image);
  EXPECT_EQ(status(), "kept");
}

// librsvg panics on this document: the renderer process ends, the window reports a failed load
// in the usual box and goes on with the picture it had.
TEST_F(AppTest, AnSvgThatEndsItsRendererIsAFailedLoad) {
  const std::string good = load("good.png", app_test::gradient_image(64, 48));
  const std::string image = shown_image();
  const std::string hostile = (fs::path(files_.path()) / "panic.svg").string();
  app_test::write_text(hostile,
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2048\" height=\"2048\">"
                       "<text x=\"10\" y=\"200\" font-size=\"1e7\">W</text></svg>\n");
  dialogs().answer("tk_messageBox", "ok");
  app()._load_image(hostile);
  wait_for_image();
  const auto calls = dialogs().calls_of("tk_messageBox");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(gui_test::DialogSeam::option(calls[0], "-title"), "Load Failed");
  EXPECT_EQ(gui_test::DialogSeam::option(calls[0], "-icon"), "error");
  EXPECT_NE(gui_test::DialogSeam::option(calls[0], "-message")
                .find(glimmora::imaging::SVG_UNSAFE_MESSAGE),
            std::string::npos)
      << gui_test::DialogSeam::option(calls[0], "-message");
  EXPECT_EQ(processor_.original_path(), good);
  EXPECT_EQ(shown_image(), image);
  // The window lives on: it opens the next picture and makes its icon.
  load("next.png", app_test::bar_image());
  EXPECT_NE(shown_image(), image);
  EXPECT_TRUE(make_and_wait());
  EXPECT_EQ(state(app().save_btn), "normal");
}

TEST_F(AppTest, BrowseOffersOneImageFilterAndOpensTheChoice) {
  const std::string path = image_file("a [b] {c} $d.png", app_test::gradient_image(20, 10));
  dialogs().answer("tk_getOpenFile", path);
  interp().call(app().browse_btn, "invoke");
  wait_for_image();
  EXPECT_EQ(processor_.original_path(), path);
  const auto calls = dialogs().calls_of("tk_getOpenFile");
  ASSERT_EQ(calls.size(), 1u);
  const tk::Obj types = tk::make_obj(gui_test::DialogSeam::option(calls[0], "-filetypes"));
  const auto filters = tk::list_elements(interp().raw(), types.get());
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(
      tcl_list(filters[0]),
      (std::vector<std::string>{
          "Image files",
          "*.png *.jpg *.jpeg *.webp *.bmp *.gif *.tif *.tiff *.heic *.heif *.avif *.svg *.svgz"}));
  EXPECT_EQ(tcl_list(filters[1]), (std::vector<std::string>{"All files", "*"}));

  // Cancelled: nothing happens.
  app().status_var->set("kept");
  dialogs().answer("tk_getOpenFile", "");
  interp().call(app().browse_btn, "invoke");
  EXPECT_EQ(processor_.original_path(), path);
  EXPECT_EQ(status(), "kept");
}

// The dialogs start where the user is: the last image's folder, else the pictures folder that
// xdg-user-dir names, else home; the save dialog beside the source with the proposed name.
TEST_F(AppTest, DialogsStartInTheUsersFolders) {
  namespace fs = std::filesystem;
  const fs::path home = fs::path(files_.path()) / "home";
  const fs::path config = fs::path(files_.path()) / "config";
  fs::create_directories(config);
  fs::create_directories(home);
  struct Env {
    const char* name;
    std::string saved;
    bool had;
  };
  Env env[] = {{"HOME", "", false}, {"XDG_CONFIG_HOME", "", false}};
  for (Env& e : env) {
    const char* value = std::getenv(e.name);
    e.had = value != nullptr;
    e.saved = e.had ? value : "";
  }
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  auto open_dialog_dir = [&] {
    dialogs().clear();
    dialogs().answer("tk_getOpenFile", "");
    interp().call(app().browse_btn, "invoke");
    return gui_test::DialogSeam::option(dialogs().calls_of("tk_getOpenFile").at(0), "-initialdir");
  };

  // No pictures folder configured: home.
  EXPECT_EQ(open_dialog_dir(), home.string());
  // A configured pictures folder that does not exist: still home.
  app_test::write_text(config / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/My Pictures\"\n");
  EXPECT_EQ(open_dialog_dir(), home.string());
  // Once it exists: the pictures folder.
  fs::create_directories(home / "My Pictures");
  EXPECT_EQ(open_dialog_dir(), (home / "My Pictures").string());
  // After a load: the loaded image's folder.
  fs::create_directories(fs::path(files_.path()) / "logos [1]");
  const std::string logo = (fs::path(files_.path()) / "logos [1]" / "logo.png").string();
  app_test::write_png(logo, app_test::bar_image(300, 100));
  app()._load_image(logo);
  wait_for_image();
  EXPECT_EQ(open_dialog_dir(), (fs::path(files_.path()) / "logos [1]").string());

  // The save dialog: beside the source, with the proposed name.
  ASSERT_TRUE(make_and_wait());
  dialogs().clear();
  dialogs().answer("tk_getSaveFile", "");
  interp().call(app().save_btn, "invoke");
  const auto save = dialogs().calls_of("tk_getSaveFile").at(0);
  EXPECT_EQ(gui_test::DialogSeam::option(save, "-initialdir"),
            (fs::path(files_.path()) / "logos [1]").string());
  EXPECT_EQ(gui_test::DialogSeam::option(save, "-initialfile"), "logo_icon.png");

  for (const Env& e : env) {
    if (e.had) {
      setenv(e.name, e.saved.c_str(), 1);
    } else {
      unsetenv(e.name);
    }
  }
}

}  // namespace

namespace {

using app_test::AppTest;

// Opening runs on the worker: the loading bar and the status line say so, a second open wins over
// the first, and a failed open keeps the picture shown before.
TEST_F(AppTest, LoadsRunOnTheWorkerAndTheLastOpenWins) {
  namespace fs = std::filesystem;
  const std::string first = image_file("first.png", app_test::gradient_image(64, 48));
  const std::string second = image_file("second.png", app_test::gradient_image(30, 20));
  // A task that waits for the test holds the worker, so the loads stay queued meanwhile.
  std::atomic<bool> release{false};
  app().tasks().schedule("hold", [&release] {
    while (!release) {
      std::this_thread::yield();
    }
    return 0;
  });
  app()._load_image(first);
  EXPECT_TRUE(app().loading->active);
  EXPECT_EQ(tcl(app().loading->label, "cget", "-text"), "Loading image...");
  EXPECT_EQ(status(), "Loading image...");
  EXPECT_EQ(state(app().make_btn), "disabled");
  app()._load_image(second);
  release = true;
  wait_for_image();
  EXPECT_FALSE(app().loading->active);
  EXPECT_EQ(processor_.original_path(), second);
  EXPECT_EQ(tcl("image", "width", shown_image()), "30");
  EXPECT_EQ(status(), "✅ Image loaded — adjust settings and click Make Icon");
  EXPECT_EQ(state(app().make_btn), "normal");

  // A failed open: reported, and the second picture and status stay.
  const std::string shown = shown_image();
  const std::string broken = (fs::path(files_.path()) / "broken.jpg").string();
  app_test::write_text(broken, "\xff\xd8\xff\xe0 not really a JPEG");
  dialogs().answer("tk_messageBox", "ok");
  app()._load_image(broken);
  wait_for_image();
  EXPECT_EQ(dialogs().calls_of("tk_messageBox").size(), 1u);
  EXPECT_EQ(processor_.original_path(), second);
  EXPECT_EQ(shown_image(), shown);
  EXPECT_EQ(status(), "✅ Image loaded — adjust settings and click Make Icon");
  EXPECT_FALSE(app().loading->active);
}

// Transforms of large images run on the worker too, and end as a quick one does.
TEST_F(AppTest, LargeImagesTurnOnTheWorker) {
  ASSERT_TRUE(make_room_for_620());
  load("large.png", app_test::gradient_image(2400, 1800));
  interp().call(app().crop_scale, "set", 20);
  interp().call(app().rotate_btn, "invoke");
  EXPECT_TRUE(app().busy_with_image());
  wait_for_image();
  EXPECT_EQ(status(), "✅ Rotated 90° clockwise");
  EXPECT_EQ(app().crop_var->get(), 0.0);
  EXPECT_EQ(processor_.original_image()->width(), 1800);
  EXPECT_EQ(tcl("image", "width", shown_image()), "465");
  EXPECT_EQ(tcl("image", "height", shown_image()), "620");
}

}  // namespace

namespace {

using app_test::AppTest;

// A black bar on paper whose grain strays up to four levels, the same in every channel, as a
// photograph's paper does.
glimmora::imaging::Image grainy_photo() {
  return glimmora::fixtures::make_image(240, 160, [](int x, int y) {
    if (x >= 60 && x < 180 && y >= 50 && y < 110) {
      return glimmora::fixtures::Rgba{20, 20, 20, 255};
    }
    const auto v = static_cast<std::uint8_t>(255 - (x * 7 + y * 13) % 5);
    return glimmora::fixtures::Rgba{v, v, v, 255};
  });
}

// After Make Icon, a picture that looks like a photograph gets a line naming the options for
// photographs, as long as they are not all on; artwork on exact white never does.
TEST_F(AppTest, APhotographIsPointedToThePhotoOptionsAfterMake) {
  const auto hint = [&] {
    const std::vector<std::string> ids =
        tcl_words(app().canvas, "find", "withtag", glimmora::PhotoHint::TAG);
    return ids.empty() ? std::string() : tcl(app().canvas, "itemcget", ids[0], "-text");
  };
  load("artwork.png", app_test::bar_image(240, 160));
  ASSERT_TRUE(make_and_wait());
  EXPECT_EQ(hint(), "") << "artwork on exact white";

  load("photo.png", grainy_photo());
  ASSERT_TRUE(make_and_wait());
  EXPECT_EQ(hint(), glimmora::PhotoHint::TEXT);
  // Still there after a resize, which draws the canvas anew.
  interp().call("wm", "geometry", ".", "1100x760");
  ASSERT_TRUE(pump_until([&] { return app().preview_logic->canvas_size().first > 600; }));
  update();
  EXPECT_EQ(hint(), glimmora::PhotoHint::TEXT);
  // Two of the three options are not enough; all three make it go.
  app().keep_inner_white_var->set(true);
  app().smooth_edges_var->set(true);
  ASSERT_TRUE(make_and_wait());
  EXPECT_EQ(hint(), glimmora::PhotoHint::TEXT);
  app().remove_shadows_var->set(true);
  ASSERT_TRUE(make_and_wait());
  EXPECT_EQ(hint(), "");
  // A JPEG is taken for a photograph whatever its paper: its white is seldom exact.
  app().remove_shadows_var->set(false);
  const std::filesystem::path jpeg = std::filesystem::path(files_.path()) / "artwork.jpg";
  vips::VImage::new_from_file(image_file("art.png", app_test::bar_image(240, 160)).c_str())
      .jpegsave(jpeg.c_str());
  app()._load_image(jpeg.string());
  wait_for_image();
  ASSERT_TRUE(make_and_wait());
  EXPECT_EQ(hint(), glimmora::PhotoHint::TEXT);
  // Another picture on the canvas takes it away.
  load("artwork.png", app_test::bar_image(240, 160));
  EXPECT_EQ(hint(), "");
}

}  // namespace
