// Glimmora's window under a real X server, with the 4096 x 4096 reference photo as its working
// image: a move of the crop scale until the canvas is redrawn, the program's start until its
// window is mapped, the title animation's ticks while icons are made, and a click on
// "✨ Make Icon" until the icon is shown, and what the size strip adds to that. "Redrawn" and
// "shown" include the X server's drawing (XSync after `update idletasks`).
//
// Needs DISPLAY, e.g. `scripts/with-display build/bench/glimmora_bench --benchmark_filter=Window`.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tk.h>
#include <unistd.h>

#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/reference_photo.h"
#include "glimmora/glimmora_app.h"
#include "tk/tk.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kNoDisplay[] =
    "DISPLAY is not set: the window benchmarks need an X server "
    "(scripts/with-display build/bench/glimmora_bench --benchmark_filter=Window)";

bool have_display() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Glimmora's window in this process, built once, with the photo loaded. Never destroyed: the task
// queue's worker belongs to the process.
struct Window {
  Window()
      : interp([] {
          tk::InterpOptions options;
          options.app_name = "glimmora";
          options.class_name = "glimmora";
          options.load_tkdnd = true;
          return options;
        }()),
        app(interp) {
    app._load_image(glimmora::bench::reference_photo_file("png"));
    // The load runs on the worker.
    interp.pump_until([&] { return !app.busy_with_image(); }, std::chrono::minutes(2));
    settle();
  }

  // Runs every pending event and idle task, then waits until the X server has done the drawing.
  void settle() {
    interp.update();
    XSync(Tk_Display(Tk_MainWindow(interp.raw())), False);
  }

  // Runs events until the icon being made is shown; false after `timeout`.
  bool finish_make(std::chrono::milliseconds timeout) {
    const bool done = interp.pump_until([&] { return !app.loading->active; }, timeout);
    settle();
    return done;
  }

  tk::Interp interp;
  glimmora::GlimmoraApp app;
};

Window* window(benchmark::State& state) {
  if (!have_display()) {
    state.SkipWithError(kNoDisplay);
    return nullptr;
  }
  static Window* const w = new Window;
  if (!w->app.preview_logic->current_photo) {
    state.SkipWithError("the photo did not load");
    return nullptr;
  }
  return w;
}

// Large pictures for the open benchmarks, generated on first use into bench-data/ (git-ignored):
// smooth colour gradients, as a photo compresses.
std::string large_picture(int width, int height, const std::string& format) {
  const fs::path folder = fs::path(GLIMMORA_SOURCE_DIR) / "bench-data";
  const fs::path file =
      folder / ("open-" + std::to_string(width) + "x" + std::to_string(height) + "." + format);
  if (!fs::exists(file)) {
    fs::create_directories(folder);
    const vips::VImage xy = vips::VImage::xyz(width, height);
    const vips::VImage x = xy.extract_band(0) * (255.0 / width);
    const vips::VImage y = xy.extract_band(1) * (255.0 / height);
    const vips::VImage rgb = x.bandjoin(y).bandjoin((x + y) * 0.5).cast(VIPS_FORMAT_UCHAR);
    const fs::path partial = file.string() + ".partial." + format;
    rgb.write_to_file(partial.c_str());
    fs::rename(partial, file);
  }
  return file.string();
}

// Opening a 48 MP JPEG (8000 x 6000) until a picture of it is on the canvas (the reduced first
// look), then, untimed, until the full decode has arrived.
void BM_Window_OpenJpeg48MpToPictureShown(benchmark::State& state) {
  Window* w = window(state);
  if (w == nullptr)
    return;
  const std::string jpeg = large_picture(8000, 6000, "jpg");
  for (auto _ : state) {
    const std::shared_ptr<glimmora::Photo> before = w->app.preview_logic->current_photo;
    const auto start = Clock::now();
    w->app._load_image(jpeg);
    const bool shown =
        w->interp.pump_until([&] { return w->app.preview_logic->current_photo != before; }, 30s);
    w->settle();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!shown || !w->interp.pump_until([&] { return !w->app.busy_with_image(); }, 60s)) {
      state.SkipWithError("the picture was not shown");
      return;
    }
  }
}
BENCHMARK(BM_Window_OpenJpeg48MpToPictureShown)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// While a 144 MP PNG (12000 x 12000) opens, the longest gap between two runs of a 1 ms timer on
// the UI thread: how long the window stays unable to react. The iteration time is the whole open.
void BM_Window_OpenPng144MpLongestUiGap(benchmark::State& state) {
  Window* w = window(state);
  if (w == nullptr)
    return;
  const std::string png = large_picture(12000, 12000, "png");
  double longest_ms = 0;
  for (auto _ : state) {
    Clock::time_point last = Clock::now();
    double gap_ms = 0;
    std::function<void()> tick;
    tk::Timer timer;
    tick = [&] {
      const Clock::time_point now = Clock::now();
      gap_ms = std::max(gap_ms, ms(now - last));
      last = now;
      timer = w->interp.after(1ms, tick);
    };
    timer = w->interp.after(1ms, tick);
    const auto start = Clock::now();
    w->app._load_image(png);
    const bool done = w->interp.pump_until([&] { return !w->app.busy_with_image(); }, 120s);
    timer.cancel();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    longest_ms = std::max(longest_ms, gap_ms);
    if (!done) {
      state.SkipWithError("the picture did not open within 2 minutes");
      return;
    }
  }
  state.counters["longest_ui_gap_ms"] = longest_ms;
}
BENCHMARK(BM_Window_OpenPng144MpLongestUiGap)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// One user move of the crop scale (the scale's `set`, which calls its command as a drag does),
// until the canvas is fully redrawn.
void BM_Window_CropScaleMoveToCanvasRedrawn(benchmark::State& state) {
  Window* w = window(state);
  if (w == nullptr)
    return;
  w->app.size_mode_var->set("Desktop Icon");
  w->settle();
  int value = 1;
  for (auto _ : state) {
    w->interp.call(w->app.crop_scale, "set", value);
    w->settle();
    value = value % 49 + 1;
  }
  if (w->app.preview_logic->crop_overlay_ids.empty())
    state.SkipWithError("moving the scale drew no crop guide");
}
BENCHMARK(BM_Window_CropScaleMoveToCanvasRedrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

// A click on "✨ Make Icon" (the button's invoke, which a click ends in) until the icon is on the
// canvas: Desktop Icon, crop 10, tolerance 42.
void BM_Window_ClickMakeIconToIconShown(benchmark::State& state) {
  Window* w = window(state);
  if (w == nullptr)
    return;
  w->app.size_mode_var->set("Desktop Icon");
  w->app.crop_var->set(10.0);
  w->app.tolerance_var->set(42.0);
  w->settle();
  for (auto _ : state) {
    w->interp.call(w->app.make_btn, "invoke");
    if (!w->finish_make(10s)) {
      state.SkipWithError("the icon was not shown within 10 s");
      return;
    }
  }
  if (w->app.preview_logic->current_photo != w->app.current_photo())
    state.SkipWithError("the canvas does not show the icon made");
}
BENCHMARK(BM_Window_ClickMakeIconToIconShown)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two parts of a make that the size strip adds, from the icon the reference photo makes in a
// size mode: the five fits on the worker (after the icon is shown), and the photos, tiles and
// labels put on screen by the UI thread (until the X server has drawn them). "Unchanged" keeps
// the photo's own size (3278 px at crop 10), the largest icon the fits start from.
const glimmora::imaging::Image* made_icon(Window* w, const std::string& mode) {
  static std::map<std::string, glimmora::imaging::Image> icons;
  if (!icons.contains(mode)) {
    w->app.size_mode_var->set(mode);
    w->app.crop_var->set(10.0);
    w->interp.call(w->app.make_btn, "invoke");
    const bool shown = w->finish_make(60s);
    w->interp.pump_until([&] { return !w->app.busy_with_icon(); }, 60s);
    const std::optional<glimmora::imaging::Image> icon = glimmora::processor.processed_image();
    if (!shown || !icon) {
      return nullptr;
    }
    icons.emplace(mode, *icon);
  }
  return &icons.at(mode);
}

void BM_Window_SizeStripFits(benchmark::State& state, const char* mode) {
  Window* w = window(state);
  const glimmora::imaging::Image* icon = w == nullptr ? nullptr : made_icon(w, mode);
  if (icon == nullptr) {
    state.SkipWithError("no icon was made");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(glimmora::strip_icons(*icon));
  }
}
BENCHMARK_CAPTURE(BM_Window_SizeStripFits, desktop_icon, "Desktop Icon")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Window_SizeStripFits, unchanged, "Unchanged")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Window_SizeStripShown(benchmark::State& state) {
  Window* w = window(state);
  const glimmora::imaging::Image* icon = w == nullptr ? nullptr : made_icon(w, "Desktop Icon");
  if (icon == nullptr) {
    state.SkipWithError("no icon was made");
    return;
  }
  const std::vector<glimmora::imaging::Image> icons = glimmora::strip_icons(*icon);
  for (auto _ : state) {
    w->app.size_strip->show(icons);
    w->settle();
  }
}
BENCHMARK(BM_Window_SizeStripShown)->Unit(benchmark::kMillisecond)->UseRealTime();

// While icons are made one after another for two seconds, the UI thread keeps serving events.
// Counters: the longest interval between two title ticks (scheduled every 150 ms) and its
// lateness beyond 150 ms, the longest time the UI thread spent on one event (time in which it
// served nothing else), and the makes completed.
void BM_Window_TitleTicksWhileMaking(benchmark::State& state) {
  Window* w = window(state);
  if (w == nullptr)
    return;
  w->app.size_mode_var->set("Desktop Icon");
  w->app.crop_var->set(10.0);
  w->settle();
  double longest_interval = 0, longest_event = 0;
  long makes = 0, ticks = 0;
  for (auto _ : state) {
    const auto end = Clock::now() + 2s;
    int step = w->app.anim->step;
    Clock::time_point last_tick{};
    w->interp.call(w->app.make_btn, "invoke");
    while (Clock::now() < end || w->app.loading->active) {
      const auto before = Clock::now();
      if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) {
        // Nothing to do: wait outside the measured handling (at most 1 ms late).
        std::this_thread::sleep_for(500us);
        continue;
      }
      const auto after = Clock::now();
      longest_event = std::max(longest_event, ms(after - before));
      if (w->app.anim->step != step) {
        step = w->app.anim->step;
        if (last_tick != Clock::time_point{})
          longest_interval = std::max(longest_interval, ms(after - last_tick));
        last_tick = after;
        ++ticks;
      }
      if (!w->app.loading->active) {
        ++makes;
        if (Clock::now() < end)
          w->interp.call(w->app.make_btn, "invoke");
      }
    }
  }
  state.counters["longest_tick_interval_ms"] = longest_interval;
  state.counters["tick_lateness_ms"] = std::max(0.0, longest_interval - 150.0);
  state.counters["longest_event_ms"] = longest_event;
  state.counters["makes"] = static_cast<double>(makes);
  state.counters["ticks"] = static_cast<double>(ticks);
}
BENCHMARK(BM_Window_TitleTicksWhileMaking)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// From spawning the Glimmora program until the X server maps its window (MapNotify of a top-level
// window whose WM_CLASS is "glimmora"), seen through this process's own connection.
void BM_Window_StartToMapped(benchmark::State& state) {
  if (!have_display()) {
    state.SkipWithError(kNoDisplay);
    return;
  }
  const fs::path program =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "Glimmora";
  if (!fs::exists(program)) {
    state.SkipWithError(("no program " + program.string()).c_str());
    return;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    state.SkipWithError("cannot open the display");
    return;
  }
  const ::Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, True);
  const auto is_glimmora = [&](::Window w) {
    XClassHint hint{};
    if (XGetClassHint(dpy, w, &hint) == 0)
      return false;
    const bool match = hint.res_class != nullptr && std::string(hint.res_class) == "glimmora";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return match;
  };
  std::string program_path = program.string();
  char* argv[] = {program_path.data(), nullptr};
  for (auto _ : state) {
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    bool mapped = false;
    while (!mapped && Clock::now() - start < 10s) {
      if (XPending(dpy) == 0) {
        pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&pfd, 1, 100);
        continue;
      }
      XEvent event;
      XNextEvent(dpy, &event);
      mapped =
          event.type == MapNotify && event.xmap.event == root && is_glimmora(event.xmap.window);
    }
    const auto end = Clock::now();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (!mapped) {
      state.SkipWithError("no window was mapped within 10 s");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    XSync(dpy, True);  // drop the unmap and destroy events of this run
  }
  XCloseDisplay(dpy);
}
BENCHMARK(BM_Window_StartToMapped)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace
