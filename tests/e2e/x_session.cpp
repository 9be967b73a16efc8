/*
 * Runs a private Xvfb server with programs on it, drives them through xdotool and looks at the
 * outcome through Xlib. The XSession constructor starts the server as a Child, learns its display
 * number over a pipe and opens a connection; a failure there is kept in error_ instead of thrown.
 * Programs started later get that display and log into the session's scratch folder. screenshot()
 * copies the root window into a Screenshot, which is then searched by colour. On destruction the
 * programs end first, then the connection, then the server.
 */
#include "tests/e2e/x_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "glimmora/imaging/encode.h"
#include "glimmora/imaging/image.h"

namespace glimmora::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

Display* as_display(void* handle) {
  return static_cast<Display*>(handle);
}

// Xlib's default error handler ends the process; a window that vanished while a test looks at it
// is an ordinary event here, so errors are only noted.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

bool within(std::uint8_t a, std::uint8_t b, int tolerance) {
  return std::abs(static_cast<int>(a) - static_cast<int>(b)) <= tolerance;
}

// Each channel is compared by itself and the tolerance is inclusive: with 3, a red of 100 matches
// 97 to 103.
bool close_to(Rgb a, Rgb b, int tolerance) {
  return within(a.r, b.r, tolerance) && within(a.g, b.g, tolerance) && within(a.b, b.b, tolerance);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Screenshot

Screenshot::Screenshot(int width, int height, std::vector<Rgb> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {}

Rgb Screenshot::at(int x, int y) const {
  // Without this check an x past the right edge would silently read a pixel of the next row.
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    throw std::out_of_range("pixel outside the screen");
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x)];
}

Screenshot::Match Screenshot::find(Rgb colour, int tolerance, std::optional<Rect> area) const {
  const Rect a = area.value_or(Rect{0, 0, width_, height_});
  // Clipping to the screen keeps at() from throwing; an area wholly outside it leaves the loops
  // empty and the count 0.
  const int x0 = std::max(0, a.x), y0 = std::max(0, a.y);
  const int x1 = std::min(width_, a.right()), y1 = std::min(height_, a.bottom());
  Match match;
  // The extremes start inside out, so the first matching pixel sets all four.
  int left = width_, top = height_, right = -1, bottom = -1;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (close_to(at(x, y), colour, tolerance)) {
        ++match.count;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  // Both ends are inclusive, hence the + 1: matches in columns 10 to 19 give a width of 10.
  if (match.count > 0)
    match.box = Rect{left, top, right - left + 1, bottom - top + 1};
  return match;
}

std::vector<std::pair<int, int>> Screenshot::runs_in_column(int x, Rgb colour, int tolerance,
                                                            int min_length) const {
  // Each run is a pair of first row and length; runs shorter than min_length are dropped.
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  // One row past the bottom is visited, as a miss, to close a run that touches the edge: with
  // height 5 and rows 3 and 4 matching, y = 5 records (3, 2). The height test comes first so that
  // at() is not asked for that row.
  for (int y = 0; y <= height_; ++y) {
    const bool hit = y < height_ && close_to(at(x, y), colour, tolerance);
    if (hit && start < 0) {
      start = y;
    } else if (!hit && start >= 0) {
      if (y - start >= min_length)
        runs.emplace_back(start, y - start);
      start = -1;
    }
  }
  return runs;
}

void Screenshot::save_ppm(const fs::path& path) const {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width_ << " " << height_ << "\n255\n";
  for (const Rgb& p : pixels_) {
    const char bytes[3] = {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
    out.write(bytes, 3);
  }
}

// ---------------------------------------------------------------------------------------------
// Child

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             fs::path log, int inherit_fd, const fs::path& cwd)
    : log_(std::move(log)) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The file is appended to, not truncated, so a second child given the same log adds to the first
  // one's text. Standard error must be duplicated after this open to land in the same log.
  posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The directory changes after the log is opened, so a relative log path still counts from the
  // parent's directory.
  if (!cwd.empty())
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  int moved_fd = -1;
  if (inherit_fd >= 0) {
    // dup2 onto the same number would keep close-on-exec, so hand over a copy above 3.
    moved_fd = fcntl(inherit_fd, F_DUPFD_CLOEXEC, 10);
    posix_spawn_file_actions_adddup2(&actions, moved_fd, 3);
  }
  // With pid_ at -1, wait_exit returns at once and signal_group and the destructor do nothing.
  if (spawn_in_new_group(argv, env, actions, pid_) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy has to go: for a pipe's write end it would hold back the end of file after
  // the child exits.
  if (moved_fd >= 0)
    close(moved_fd);
}

// Ends a child that has not been reaped yet: SIGTERM to its group, up to 2 s of grace, then
// SIGKILL and up to 5 s to collect it.
Child::~Child() {
  if (pid_ <= 0 || exit_code_)
    return;
  signal_group(SIGTERM);
  // This asks whether there is an exit code at all; a code of 0 counts as ended.
  if (!wait_exit(2s)) {
    signal_group(SIGKILL);
    wait_exit(5s);
  }
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so its code is remembered and later calls return it.
  if (exit_code_ || pid_ <= 0)
    return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exit_code_;
    }
    // waitpid has nothing to report for this pid, so waiting longer is pointless; -1 stands for an
    // unknown code.
    if (done < 0) {
      exit_code_ = -1;
      return exit_code_;
    }
    // Checked after waitpid, so even a zero timeout looks at the child once.
    if (std::chrono::steady_clock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

void Child::signal_group(int signal) {
  // After reaping, the system may give the pid to another process, so it is no longer signalled.
  if (pid_ > 0 && !exit_code_)
    kill(-pid_, signal);
}

std::string Child::output() const {
  return read_text(log_);
}

bool Child::wait_output(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The whole log is read again on each turn, so text printed before this call counts too.
  while (output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// XSession

XSession::XSession(int width, int height, int dpi)
    : scratch_("glimmora-x"), width_(width), height_(height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // Descriptor 3 is where Child places inherit_fd; the server picks a free display and writes its
  // number there. With -noreset it keeps its state when the last client disconnects.
  std::vector<std::string> argv{"Xvfb", "-displayfd", "3",   "-screen", "0",
                                screen, "-nolisten",  "tcp", "-noreset"};
  if (dpi > 0) {
    argv.push_back("-dpi");
    argv.push_back(std::to_string(dpi));
  }
  server_ = std::make_unique<Child>(argv, std::map<std::string, std::string>{},
                                    scratch_.path() / "xvfb.log", fds[1]);
  // With this copy closed, a server that dies early shows up as end of file instead of using up
  // the 60 s.
  close(fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Waiting for the newline guards against a number split over two reads: "1" and then "07\n" must
  // give 107, not 1. The short poll lets the deadline be checked again.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{fds[0], POLLIN, 0};
    if (poll(&pfd, 1, 100) > 0) {
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0)
        break;
      number.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    error_ = "Xvfb did not report a display: " + read_text(scratch_.path() / "xvfb.log");
    return;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  // The handler holds for the whole process, not just this connection.
  XSetErrorHandler(ignore_x_error);
  display_handle_ = XOpenDisplay(display_.c_str());
  if (display_handle_ == nullptr)
    error_ = "cannot connect to " + display_;
}

XSession::~XSession() {
  // Programs go while their server still runs, so they can react to SIGTERM before their display
  // disappears.
  children_.clear();
  if (display_handle_ != nullptr)
    XCloseDisplay(as_display(display_handle_));
  server_.reset();
}

Child& XSession::start(const std::vector<std::string>& argv, const std::string& log_name,
                       const std::map<std::string, std::string>& env, const fs::path& cwd) {
  std::map<std::string, std::string> full = env;
  // Set last, so the session's display wins over a DISPLAY in env.
  full["DISPLAY"] = display_;
  // Held by pointer, so the reference returned stays valid when children_ grows; it ends with the
  // session.
  children_.push_back(std::make_unique<Child>(argv, full, scratch_.path() / log_name, -1, cwd));
  return *children_.back();
}

ProcessResult XSession::run(const std::vector<std::string>& argv, double timeout_seconds) {
  return run_process(argv, {{"DISPLAY", display_}}, timeout_seconds);
}

std::optional<unsigned long> XSession::wait_for_window(const std::string& option,
                                                       const std::string& pattern,
                                                       std::chrono::milliseconds timeout) {
  // xdotool itself blocks until a visible window matches; run's timeout ends the wait by killing
  // it, which gives exit code -1 and so no window.
  const ProcessResult found = run({"xdotool", "search", "--sync", "--onlyvisible", option, pattern},
                                  std::chrono::duration<double>(timeout).count());
  if (found.exit_code != 0)
    return std::nullopt;
  try {
    // Parsing stops at the first line's end, so "123\n456\n" gives 123; empty output throws and
    // becomes no window.
    return std::stoul(found.out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string XSession::wm_class(unsigned long window) {
  const ProcessResult r = run({"xprop", "-id", std::to_string(window), "WM_CLASS"});
  const auto eq = r.out.find(" = ");
  // A window without the property gives a message with no " = ", which is returned as it is.
  if (eq == std::string::npos)
    return r.out;
  // The quotes stay: WM_CLASS(STRING) = "a", "b" becomes "a", "b".
  std::string value = r.out.substr(eq + 3);
  while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
    value.pop_back();
  return value;
}

std::optional<Rect> XSession::geometry(unsigned long window) {
  Display* dpy = as_display(display_handle_);
  XWindowAttributes attrs;
  if (dpy == nullptr || XGetWindowAttributes(dpy, window, &attrs) == 0)
    return std::nullopt;
  int x = 0, y = 0;
  ::Window child = 0;
  // The position in attrs is relative to the parent window, so the window's own corner (0, 0) is
  // translated to root coordinates instead.
  if (!XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
    return std::nullopt;
  return Rect{x, y, attrs.width, attrs.height};
}

std::vector<XSession::Window> XSession::children(unsigned long window) {
  Display* dpy = as_display(display_handle_);
  std::vector<Window> out;
  ::Window root = 0, parent = 0;
  ::Window* kids = nullptr;
  unsigned int count = 0;
  if (dpy == nullptr || XQueryTree(dpy, window, &root, &parent, &kids, &count) == 0)
    return out;
  for (unsigned int i = 0; i < count; ++i) {
    // A child that vanished since the query has no geometry and is left out.
    if (const std::optional<Rect> rect = geometry(kids[i]))
      out.push_back(Window{kids[i], *rect});
  }
  if (kids != nullptr)
    XFree(kids);
  return out;
}

bool XSession::viewable(unsigned long window) {
  Display* dpy = as_display(display_handle_);
  XWindowAttributes attrs;
  // A window that no longer exists makes the attribute call return 0, thanks to the error handler,
  // and so counts as not viewable.
  return dpy != nullptr && XGetWindowAttributes(dpy, window, &attrs) != 0 &&
         attrs.map_state == IsViewable;
}

bool XSession::wait_gone(unsigned long window, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (viewable(window)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    sleep(20ms);
  }
  return true;
}

Screenshot XSession::screenshot() {
  Display* dpy = as_display(display_handle_);
  if (dpy == nullptr)
    return {};
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), AllPlanes, ZPixmap);
  if (image == nullptr)
    return {};
  std::vector<Rgb> pixels(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
  // The common layout, with blue in the lowest byte, can be read straight from memory; others go
  // through XGetPixel, one call per pixel.
  const bool fast = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                    image->green_mask == 0xff00 && image->blue_mask == 0xff &&
                    image->byte_order == LSBFirst;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      unsigned long value = 0;
      if (fast) {
        // Rows are bytes_per_line apart, which may include padding beyond the pixels.
        const auto* p = reinterpret_cast<const unsigned char*>(image->data) +
                        static_cast<std::size_t>(y) * image->bytes_per_line +
                        static_cast<std::size_t>(x) * 4;
        // Bytes 0x5a, 0xa0, 0x1e give 0x1ea05a, which is split below into red 30, green 160 and
        // blue 90.
        value = p[0] | (p[1] << 8) | (p[2] << 16);
      } else {
        value = XGetPixel(image, x, y);
      }
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
             static_cast<std::size_t>(x)] = Rgb{static_cast<std::uint8_t>((value >> 16) & 0xff),
                                                static_cast<std::uint8_t>((value >> 8) & 0xff),
                                                static_cast<std::uint8_t>(value & 0xff)};
    }
  }
  XDestroyImage(image);
  return Screenshot(width_, height_, std::move(pixels));
}

bool XSession::xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  // False also covers an xdotool that could not start or ran out of time, as both give -1.
  return run(argv).exit_code == 0;
}

void XSession::move_pointer(int x, int y) {
  xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

void XSession::click(int x, int y, int button) {
  move_pointer(x, y);
  xdotool({"click", std::to_string(button)});
}

void XSession::keys(unsigned long window, const std::vector<std::string>& names, int delay_ms) {
  // The key command names no window and types into whichever has the focus, so the focus must have
  // arrived first.
  xdotool({"windowfocus", "--sync", std::to_string(window)});
  std::vector<std::string> args{"key", "--clearmodifiers", "--delay", std::to_string(delay_ms)};
  args.insert(args.end(), names.begin(), names.end());
  xdotool(args);
}

void XSession::drag(int from_x, int from_y, int to_x, int to_y,
                    const std::function<bool()>& ready_to_drop, int steps,
                    std::chrono::milliseconds step_delay) {
  move_pointer(from_x, from_y);
  sleep(step_delay);
  xdotool({"mousedown", "1"});
  sleep(step_delay);
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing makes the last step land exactly on the target: 10 to 110 in 4
    // steps visits 35, 60, 85 and 110.
    const int x = from_x + (to_x - from_x) * i / steps;
    const int y = from_y + (to_y - from_y) * i / steps;
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    sleep(step_delay);
  }
  // A last small move over the target; the source repeats the position until the target answers.
  xdotool({"mousemove", std::to_string(to_x + 1), std::to_string(to_y + 1)});
  // Called for the waiting it does; its result is ignored and the button is released either way.
  if (ready_to_drop)
    ready_to_drop();
  xdotool({"mouseup", "1"});
}

// Asks the window's program to close it, as a window manager's close button does. True means only
// that the request was sent; wait_gone tells whether the window went.
bool XSession::send_delete_window(unsigned long window) {
  Display* dpy = as_display(display_handle_);
  if (dpy == nullptr)
    return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(dpy, window, False, NoEventMask, &event);
  // Pushes the event out of Xlib's buffer and waits until the server has handled it.
  XSync(dpy, False);
  return sent != 0;
}

void XSession::sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

// ---------------------------------------------------------------------------------------------
// Files

std::string file_uri(const std::string& path) {
  static constexpr char kKept[] = "!$&'()*+,;=:@/-._~";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    // A plain char may be negative, which isalnum does not accept and which would index kHex out
    // of range.
    const auto byte = static_cast<unsigned char>(c);
    // isalnum follows the locale, so bytes from 0x80 up are excluded and always escaped.
    if (std::isalnum(byte) != 0 && byte < 0x80) {
      uri += c;
    } else if (byte != 0 && std::strchr(kKept, c) != nullptr) {
      // Zero is ruled out above because strchr would find it as the terminator of kKept.
      uri += c;
    } else {
      uri += '%';
      // High half first: a blank, 0x20, becomes %20.
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
}

void write_solid_png(const fs::path& path, int width, int height, Rgb colour) {
  imaging::ImageBuffer buffer(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = buffer.row(y);
    for (int x = 0; x < width; ++x) {
      row[x * 4 + 0] = colour.r;
      row[x * 4 + 1] = colour.g;
      row[x * 4 + 2] = colour.b;
      row[x * 4 + 3] = 255;
    }
  }
  const std::vector<std::uint8_t> png = imaging::encode_png(std::move(buffer).finish());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // One check is enough, since a failed open also leaves the stream in a failed state.
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::pair<int, int>> png_size(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Just enough for the signature (8 bytes), the first chunk's length (4), its name (4), the width
  // (4) and the height (4); a shorter file gives no size.
  unsigned char header[24];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header))
    return std::nullopt;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (std::memcmp(header, kSignature, 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0)
    return std::nullopt;
  // PNG stores numbers with the highest byte first: 00 00 00 8c is 140.
  auto be32 = [&](int at) {
    return static_cast<int>((header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) |
                            header[at + 3]);
  };
  return std::pair{be32(16), be32(20)};
}

}  // namespace glimmora::test
