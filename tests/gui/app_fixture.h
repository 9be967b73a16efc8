// A fixture that builds the real GlimmoraApp on the test's interpreter with its own error
// reporter, processor and task queue, plus helpers to read the window back.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "glimmora/catch_error.h"
#include "glimmora/glimmora_app.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "glimmora/veskel.h"
#include "tests/gui/harness.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace app_test {

using glimmora::fixtures::gradient_image;
using glimmora::fixtures::read_bytes;
using glimmora::fixtures::write_text;

// A white w x h image with a black bar in its middle: the pipeline keeps the bar.
using glimmora::fixtures::bar_image;

inline void write_png(const std::filesystem::path& path, const glimmora::imaging::Image& img) {
  glimmora::write_file_atomically(path, glimmora::imaging::encode_png(img));
}

class AppTest : public gui_test::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    glimmora::imaging::init_imaging("gui_tests");
    glimmora::AppServices services;
    services.errors = &errors_;
    services.processor = &processor_;
    services.own_task_queue = true;
    services.resource_dir = resources_.path();
    services.open_folder = [this](const std::string& folder) { opened_folders_.push_back(folder); };
    app_ = std::make_unique<glimmora::GlimmoraApp>(interp(), services);
  }

  void TearDown() override {
    app_.reset();
    TkTest::TearDown();
  }

  glimmora::GlimmoraApp& app() { return *app_; }

  // Tcl results as text.
  template <class... A>
  std::string tcl(const A&... words) {
    return interp().call(words...).str();
  }
  std::vector<std::string> tcl_list(const tk::Obj& list) {
    std::vector<std::string> out;
    for (const tk::Obj& item : tk::list_elements(interp().raw(), list.get())) {
      out.push_back(item.str());
    }
    return out;
  }
  template <class... A>
  std::vector<std::string> tcl_words(const A&... words) {
    return tcl_list(interp().call(words...));
  }
  // The numbers of a canvas item's coordinates, rounded to whole pixels.
  std::vector<int> coords(const std::string& item) {
    std::vector<int> out;
    for (const std::string& c : tcl_words(app().canvas, "coords", item)) {
      out.push_back(static_cast<int>(std::lround(std::stod(c))));
    }
    return out;
  }
  std::string state(const std::string& widget) { return tcl(widget, "cget", "-state"); }
  // A widget's size on screen, in pixels.
  int width_of(const std::string& widget) { return std::stoi(tcl("winfo", "width", widget)); }
  int height_of(const std::string& widget) { return std::stoi(tcl("winfo", "height", widget)); }
  std::string status() { return app().status_var->get(); }

  // A PNG file of `img` in the scratch folder.
  std::string image_file(const std::string& name, const glimmora::imaging::Image& img) {
    const std::string path = (std::filesystem::path(files_.path()) / name).string();
    write_png(path, img);
    return path;
  }
  std::string load(const std::string& name, const glimmora::imaging::Image& img) {
    const std::string path = image_file(name, img);
    app()._load_image(path);
    wait_for_image();
    return path;
  }
  // Waits until loads and transforms on the worker have been delivered to the window.
  void wait_for_image() {
    ASSERT_TRUE(pump_until([&] { return !app().busy_with_image(); }, 30000))
        << "a load or transform never finished";
  }
  // Makes the window large enough (on the tests' 1280 x 1024 screen) that the canvas has room
  // for previews of 620 pixels, and waits until it has.
  bool make_room_for_620() {
    interp().call("wm", "geometry", ".", "1240x980");
    return pump_until([&] { return app().preview_limit() == glimmora::PREVIEW_MAX_SIZE; });
  }
  // Waits until the makes on the worker have been handled, their size strips included.
  bool wait_for_icon() {
    return pump_until([&] { return !app().loading->active && !app().busy_with_icon(); }, 60000);
  }
  // Presses "Make Icon" and waits until the result has been handled, its size strip included.
  bool make_and_wait() {
    app()._make_icon();
    return wait_for_icon();
  }
  // Holds the worker with a task that waits until `release` is set, and waits until that task
  // runs: what is scheduled after it stays queued meanwhile. `release` must outlive the hold.
  bool hold_worker(std::atomic<bool>& release) {
    const auto started = std::make_shared<std::atomic<bool>>(false);
    app().tasks().schedule("hold", [started, &release] {
      *started = true;
      while (!release) {
        std::this_thread::yield();
      }
      return 0;
    });
    return pump_until([&] { return started->load(); }, 30000);
  }
  // Generates the key `sequence` ("<Control-Key-z>") with the focus on `widget`, as the keyboard
  // would. Tk hands a key event to the widget that has its focus, and other programs on the same
  // X server may take the focus meanwhile: take it back until Tk reports it, then press at once.
  void press_with_focus(const std::string& widget, const std::string& sequence) {
    const bool focused = pump_until(
        [&] {
          if (tcl("focus") == widget) {
            return true;
          }
          interp().call("focus", "-force", widget);
          return false;
        },
        30000);
    ASSERT_TRUE(focused) << widget << " never got the focus";
    interp().call("event", "generate", widget, sequence);
    update();
  }
  // The Tk image shown by the canvas's image item ("" when there is none).
  std::string shown_image() {
    for (const std::string& id : tcl_words(app().canvas, "find", "all")) {
      if (tcl(app().canvas, "type", id) == "image") {
        return tcl(app().canvas, "itemcget", id, "-image");
      }
    }
    return {};
  }
  std::string photo_name(const std::shared_ptr<glimmora::Photo>& photo) {
    return photo == nullptr ? std::string() : photo->name();
  }

  glimmora::ErrorHandler errors_;
  glimmora::VeskelProcessor processor_{errors_};
  glimmora::fixtures::TempDir resources_;
  glimmora::fixtures::TempDir files_;
  std::unique_ptr<glimmora::GlimmoraApp> app_;
  // The folders "Open Folder" was asked to show, oldest first.
  std::vector<std::string> opened_folders_;
};

}  // namespace app_test
