// A storm of clicks on the made icon in Glimmora's window, with Keep inner white and Smooth edges
// on: clicks on the white inside a ring as fast as the window takes them, an Undo and a Redo in
// every ten. Each click goes in as the X server's events would (`event generate` on the canvas);
// after each one an `after idle` round trip measures how long the window took to answer. Prints
// the storm's total time until the last make has been delivered, the worst and the median round
// trip, the boxes the window showed, and whether a make is still counted as pending at the end.
//
// Needs DISPLAY: scripts/with-display build/bench/glimmora_click_storm [CLICKS] [SIDE]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "glimmora/glimmora_app.h"
#include "glimmora/imaging/encode.h"
#include "glimmora/imaging/image.h"
#include "tk/tk.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A dark ring on white, `side` pixels square, its edges mixed with the white as drawn art's are.
glimmora::imaging::Image ring(int side) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 255);
  const double centre = (side - 1) / 2.0;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double r = std::hypot(x - centre, y - centre);
      const double inner = side * 0.2;
      const double outer = side * 0.35;
      const double a = std::clamp(std::min(r - inner + 0.5, outer - r + 0.5), 0.0, 1.0);
      std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * side + x) * 4;
      p[0] = static_cast<std::uint8_t>(std::lround(255 - a * 225));
      p[1] = static_cast<std::uint8_t>(std::lround(255 - a * 195));
      p[2] = static_cast<std::uint8_t>(std::lround(255 - a * 115));
    }
  }
  return glimmora::imaging::Image::from_vector(side, side, rgba);
}

}  // namespace

int main(int argc, char** argv) {
  const int clicks = argc > 1 ? std::atoi(argv[1]) : 200;
  const int side = argc > 2 ? std::atoi(argv[2]) : 1024;
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::fprintf(stderr, "DISPLAY is not set: run under scripts/with-display\n");
    return 77;
  }
  glimmora::imaging::init_imaging(argv[0]);
  const std::filesystem::path picture =
      std::filesystem::temp_directory_path() /
      ("glimmora_click_storm_" + std::to_string(side) + "_" + std::to_string(getpid()) + ".png");
  glimmora::write_file_atomically(picture, glimmora::imaging::encode_png(ring(side)));

  tk::InterpOptions options;
  options.app_name = "glimmora";
  options.class_name = "glimmora";
  tk::Interp interp(options);
  // Every box the window would show is counted and answered at once.
  interp.eval(
      "set ::storm_boxes {}; proc ::tk_messageBox {args} "
      "{lappend ::storm_boxes $args; return ok}");
  auto* app = new glimmora::GlimmoraApp(interp);  // never destroyed: the queue's worker is the
                                                  // process's
  app->_load_image(picture.string());
  if (!interp.pump_until([&] { return !app->busy_with_image(); }, 2min)) {
    std::fprintf(stderr, "the picture did not load\n");
    return 1;
  }
  app->keep_inner_white_var->set(true);
  app->smooth_edges_var->set(true);
  app->_make_icon();
  if (!interp.pump_until([&] { return !app->busy_with_icon(); }, 5min)) {
    std::fprintf(stderr, "the first make did not finish\n");
    return 1;
  }
  interp.update();
  const auto processed = [&] { return glimmora::processor.processed_image(); };
  // The middle of the white inside the ring, on the canvas.
  const std::vector<tk::Obj> at = tk::list_elements(
      interp.raw(), interp.call(app->canvas, "coords", app->preview_logic->photo_id).get());
  const int scale = app->current_photo()->width() / processed()->width();
  const int x = static_cast<int>(tk::to_double(interp.raw(), at[0].get())) +
                (processed()->width() / 2) * scale + scale / 2;
  const int y = static_cast<int>(tk::to_double(interp.raw(), at[1].get())) +
                (processed()->height() / 2) * scale + scale / 2;

  std::vector<double> round_trips;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < clicks; ++i) {
    const Clock::time_point sent = Clock::now();
    if (i % 10 == 7) {
      app->undo_choice();
    } else if (i % 10 == 8) {
      app->redo_choice();
    } else {
      interp.call("event", "generate", app->canvas, "<Motion>", "-x", x, "-y", y, "-when", "tail");
      interp.call("event", "generate", app->canvas, "<ButtonPress-1>", "-x", x, "-y", y, "-when",
                  "tail");
      interp.call("event", "generate", app->canvas, "<ButtonRelease-1>", "-x", x, "-y", y, "-when",
                  "tail");
    }
    interp.eval("set ::storm_answered 0; after idle {set ::storm_answered 1}");
    interp.pump_until([&] { return interp.eval("set ::storm_answered").str() == "1"; }, 10min);
    round_trips.push_back(ms(Clock::now() - sent));
  }
  const Clock::time_point clicked = Clock::now();
  // Until the last make has been delivered; a window whose pending count stays up is taken as
  // done once nothing has changed for 10 s with no task waiting.
  Clock::time_point quiet_since = Clock::now();
  std::optional<glimmora::imaging::Image> last = processed();
  while (app->busy_with_icon()) {
    interp.pump_until([] { return false; }, 100ms);
    const std::optional<glimmora::imaging::Image> now = processed();
    const bool changed = now && last && !glimmora::same_image(*now, *last);
    if (changed || app->tasks().waiting() > 0 || app->loading->active) {
      quiet_since = Clock::now();
      last = now;
    } else if (Clock::now() - quiet_since > 10s) {
      break;
    }
  }
  const bool stuck = app->busy_with_icon();
  const Clock::time_point end = stuck ? quiet_since : Clock::now();
  std::vector<double> sorted = round_trips;
  std::sort(sorted.begin(), sorted.end());
  const std::string boxes = interp.eval("llength $::storm_boxes").str();
  std::printf("picture            %d x %d ring, Keep inner white and Smooth edges on\n", side,
              side);
  std::printf("clicks             %d (an Undo and a Redo in every ten)\n", clicks);
  std::printf("storm delivered    %.1f s (clicks sent in %.1f s)\n", ms(end - start) / 1000.0,
              ms(clicked - start) / 1000.0);
  std::printf("UI round trip      worst %.1f ms, median %.1f ms\n", sorted.back(),
              sorted[sorted.size() / 2]);
  std::printf("boxes shown        %s\n", boxes.c_str());
  std::printf("make still pending %s\n", stuck ? "yes" : "no");
  std::filesystem::remove(picture);
  std::fflush(stdout);
  std::_Exit(0);  // the task queue's worker belongs to the process
}
