// A private X server for one end-to-end test, the programs that run on it, and the tools that
// look at it and drive it as a user would: xdotool for the pointer and keyboard, xprop for
// properties, and the screen's pixels read back from the server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/run_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace glimmora::test {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  [[nodiscard]] int right() const { return x + width; }
  [[nodiscard]] int bottom() const { return y + height; }
  [[nodiscard]] int center_x() const { return x + width / 2; }
  [[nodiscard]] int center_y() const { return y + height / 2; }
  bool operator==(const Rect&) const = default;
};

// The pixels of the whole screen at one moment.
class Screenshot {
 public:
  Screenshot() = default;
  Screenshot(int width, int height, std::vector<Rgb> pixels);

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  [[nodiscard]] bool empty() const { return pixels_.empty(); }
  [[nodiscard]] Rgb at(int x, int y) const;

  // The pixels within `tolerance` of `colour` in every channel, inside `area` (the whole screen
  // when absent): how many there are and their bounding box.
  struct Match {
    long count = 0;
    Rect box;
  };
  [[nodiscard]] Match find(Rgb colour, int tolerance = 0,
                           std::optional<Rect> area = std::nullopt) const;

  // The runs of consecutive pixels close to `colour` along column `x` from top to bottom, as
  // (first row, length) pairs; runs shorter than `min_length` are left out.
  [[nodiscard]] std::vector<std::pair<int, int>> runs_in_column(int x, Rgb colour, int tolerance,
                                                                int min_length) const;

  // Writes a binary PPM (for looking at a failure afterwards).
  void save_ppm(const std::filesystem::path& path) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
};

// A program running in the background in its own process group, its standard output and error
// going to a log file. The whole group is killed when the object goes away.
class Child {
 public:
  // `inherit_fd`, when not -1, is handed to the program as its descriptor 3; a non-empty `cwd`
  // is its working folder.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        std::filesystem::path log, int inherit_fd = -1, const std::filesystem::path& cwd = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool started() const { return pid_ > 0; }
  // The exit code once the program has ended (-1 when a signal ended it), or nullopt while it
  // still runs after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  [[nodiscard]] bool running() { return !wait_exit(std::chrono::milliseconds(0)).has_value(); }
  // Sends `signal` to the whole process group.
  void signal_group(int signal);
  // What the program has written so far.
  [[nodiscard]] std::string output() const;
  // Waits until the output holds `text`; returns whether it does.
  bool wait_output(const std::string& text, std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::filesystem::path log_;
};

// One Xvfb started with -displayfd (so tests running in parallel never share a display), with no
// window manager. Everything started through it gets its DISPLAY; it is stopped, with the
// programs still running on it, when the object goes away.
class XSession {
 public:
  // `dpi`, when not 0, is the resolution the server reports (Xvfb -dpi).
  explicit XSession(int width = 1280, int height = 1024, int dpi = 0);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Whether the server runs and answers; `error()` says why not.
  [[nodiscard]] bool ok() const { return display_handle_ != nullptr; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] const std::string& display() const { return display_; }
  [[nodiscard]] const std::filesystem::path& scratch() const { return scratch_.path(); }

  // Starts a program on this display in the background; its output goes to scratch()/log_name.
  Child& start(const std::vector<std::string>& argv, const std::string& log_name,
               const std::map<std::string, std::string>& env = {},
               const std::filesystem::path& cwd = {});
  // Runs a program on this display to its end.
  ProcessResult run(const std::vector<std::string>& argv, double timeout_seconds = 30);

  // The first window whose WM_CLASS (`--class`, `--classname`) or title (`--name`) matches the
  // regular expression `pattern` and that is viewable, waiting up to `timeout` for it
  // (`xdotool search --sync`). nullopt when none appeared.
  std::optional<unsigned long> wait_for_window(const std::string& option,
                                               const std::string& pattern,
                                               std::chrono::milliseconds timeout);
  // The window's WM_CLASS as xprop prints it, e.g. `"glimmora", "glimmora"`.
  std::string wm_class(unsigned long window);
  // The window's place on the screen and size; nullopt when it no longer exists.
  std::optional<Rect> geometry(unsigned long window);
  // The window's children in the order they were created (bottom of the stacking order first,
  // which is how Tk keeps its windows), each with its place on the screen.
  struct Window {
    unsigned long id = 0;
    Rect rect;
  };
  std::vector<Window> children(unsigned long window);
  // Whether the window exists and is mapped with all its ancestors.
  bool viewable(unsigned long window);
  // Waits until the window no longer exists or is no longer viewable.
  bool wait_gone(unsigned long window, std::chrono::milliseconds timeout);

  // The screen's pixels as they are now.
  [[nodiscard]] Screenshot screenshot();
  // Waits until `ready(screenshot)` holds; returns the last screenshot taken.
  template <class Pred>
  Screenshot wait_screen(Pred ready, std::chrono::milliseconds timeout,
                         std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Screenshot shot = screenshot();
    while (!ready(shot) && std::chrono::steady_clock::now() < deadline) {
      sleep(interval);
      shot = screenshot();
    }
    return shot;
  }

  // xdotool with `args` on this display; false when it failed.
  bool xdotool(const std::vector<std::string>& args);
  void move_pointer(int x, int y);
  void click(int x, int y, int button = 1);
  // Gives the keyboard focus to `window` and types `keys` (xdotool key names) with `delay_ms`
  // between them.
  void keys(unsigned long window, const std::vector<std::string>& keys, int delay_ms = 60);
  // Presses button 1 at `from`, moves to `to` in `steps` steps of `step_delay`, and releases
  // once `ready_to_drop` returns (it waits for the drop target's answer, however long a busy
  // machine takes; the drop happens even when it gives up).
  void drag(int from_x, int from_y, int to_x, int to_y, const std::function<bool()>& ready_to_drop,
            int steps = 10, std::chrono::milliseconds step_delay = std::chrono::milliseconds(80));

  // Asks `window` to close the way a window manager's close button does: a WM_PROTOCOLS client
  // message carrying WM_DELETE_WINDOW.
  bool send_delete_window(unsigned long window);

  static void sleep(std::chrono::milliseconds duration);

 private:
  fixtures::TempDir scratch_;
  std::unique_ptr<Child> server_;
  std::vector<std::unique_ptr<Child>> children_;
  std::string display_;
  std::string error_;
  void* display_handle_ = nullptr;  // the test's own Xlib connection (Display*)
  int width_;
  int height_;
};

// file:// URI of an absolute path, percent-encoded as desktop file managers send it: bytes outside
// the unreserved set and "!$&'()*+,;=:@/" become %XX.
std::string file_uri(const std::string& path);

// Writes a `width` x `height` PNG filled with one opaque colour.
void write_solid_png(const std::filesystem::path& path, int width, int height, Rgb colour);

// The width and height recorded in a PNG file's header; nullopt for anything else.
std::optional<std::pair<int, int>> png_size(const std::filesystem::path& path);

using fixtures::read_text;

}  // namespace glimmora::test
