#include "glimmora/imaging/svg_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "glimmora/imaging/error.h"
#include "glimmora/imaging/limits.h"
#include "glimmora/imaging/svg_protocol.h"

#ifndef GLIMMORA_SVG_RENDERER_FROM_BINDIR
#define GLIMMORA_SVG_RENDERER_FROM_BINDIR "../libexec/glimmora"
#endif

namespace glimmora::imaging {

namespace {

namespace fs = std::filesystem;
namespace protocol = svg_protocol;
using protocol::SvgReply;
using protocol::SvgStatus;
using Clock = std::chrono::steady_clock;

[[noreturn]] void refuse(const std::string& why) {
  throw LoadError("", why);
}

// The renderer that use_svg_renderer chose; function statics, so that a choice made while the
// program's globals are being built finds them built.
std::mutex& renderer_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& chosen_renderer() {
  static std::string path;
  return path;
}

// Beside the running program (a build folder, the app_bundle), else where an installation with
// the programs in bin/ puts it. Found once: neither place is named by anything a user opens.
std::string installed_renderer() {
  static const std::string found = [] {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
      return std::string();
    }
    const fs::path folder = program.parent_path();
    for (const fs::path& candidate :
         {folder / protocol::RENDERER_NAME,
          folder / GLIMMORA_SVG_RENDERER_FROM_BINDIR / protocol::RENDERER_NAME}) {
      if (::access(candidate.c_str(), X_OK) == 0) {
        return candidate.lexically_normal().string();
      }
    }
    return std::string();
  }();
  return found;
}

std::string renderer_path() {
  {
    const std::lock_guard lock(renderer_mutex());
    if (!chosen_renderer().empty()) {
      return chosen_renderer();
    }
  }
  std::string path = installed_renderer();
  if (path.empty()) {
    refuse(std::string("The SVG document cannot be drawn: the program ") + protocol::RENDERER_NAME +
           " is missing from the installation.");
  }
  return path;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = -1;
  }

 private:
  int fd_;
};

[[noreturn]] void cannot_start(int err) {
  refuse("The SVG document cannot be drawn: its renderer cannot be started (" +
         std::generic_category().message(err) + ").");
}

// The document in a sealed memory file, read from its start by the renderer.
Fd document_file(std::string_view text) {
  Fd fd(::memfd_create("svg document", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0) {
    cannot_start(errno);
  }
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd.get(), text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      cannot_start(n < 0 ? errno : EIO);
    }
    at += static_cast<std::size_t>(n);
  }
  ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
    cannot_start(errno);
  }
  return fd;
}

struct Limit {
  int resource;
  struct rlimit value;
};

// The fence, lowered to any hard limit the program itself runs under (raising one would fail).
std::array<Limit, 5> fence_limits() {
  const SvgFence& f = SVG_FENCE;
  std::array<Limit, 5> limits{{
      {RLIMIT_AS, {f.address_space_bytes, f.address_space_bytes}},
      {RLIMIT_CPU, {f.cpu_seconds, f.cpu_seconds + 1}},
      {RLIMIT_FSIZE, {0, 0}},
      {RLIMIT_NOFILE, {f.open_files, f.open_files}},
      {RLIMIT_CORE, {0, 0}},
  }};
  for (Limit& limit : limits) {
    struct rlimit current {};
    if (::getrlimit(limit.resource, &current) == 0 && current.rlim_max != RLIM_INFINITY) {
      limit.value.rlim_max = std::min(limit.value.rlim_max, current.rlim_max);
      limit.value.rlim_cur = std::min(limit.value.rlim_cur, limit.value.rlim_max);
    }
  }
  return limits;
}

// In the new process between fork and exec: only async-signal-safe calls (the program has other
// threads, whose locks the copy may hold). Never returns.
[[noreturn]] void become_renderer(int document, int answer, int null_fd, const char* path,
                                  char* const* argv, const std::array<Limit, 5>& limits) {
  if (::dup2(document, STDIN_FILENO) < 0 || ::dup2(answer, STDOUT_FILENO) < 0 ||
      ::dup2(null_fd, STDERR_FILENO) < 0) {
    ::_exit(126);
  }
  if (::close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < 1024; ++fd) {
      ::close(fd);
    }
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_IGN;  // a write past RLIMIT_FSIZE fails instead of killing
  ::sigaction(SIGXFSZ, &action, nullptr);
  action.sa_handler = SIG_DFL;
  ::sigaction(SIGXCPU, &action, nullptr);
  ::sigaction(SIGPIPE, &action, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (const Limit& limit : limits) {
    if (::setrlimit(limit.resource, &limit.value) != 0) {
      ::_exit(126);
    }
  }
  ::execv(path, argv);
  ::_exit(127);
}

// Reads the renderer's answer until a deadline.
class AnswerReader {
 public:
  AnswerReader(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

  bool read_exactly(void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t n = read_some(p, size);
      if (n <= 0) {
        return false;
      }
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // Whether the answer ends here.
  bool at_end() {
    char extra = 0;
    return read_some(&extra, 1) == 0 && !timed_out_;
  }

 private:
  // > 0 bytes read; 0 at the end; < 0 on an error or at the deadline.
  ssize_t read_some(char* p, std::size_t size) {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) {
        timed_out_ = true;
        return -1;
      }
      struct pollfd pfd {
        fd_, POLLIN, 0
      };
      const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()) + 1);
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      if (ready < 0) {
        return -1;
      }
      if (ready == 0) {
        continue;  // the deadline is checked above
      }
      const ssize_t n = ::read(fd_, p, size);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      }
      return n;
    }
  }

  int fd_;
  Clock::time_point deadline_;
  bool timed_out_ = false;
};

// A started renderer, killed and reaped when it is not waited for.
class RendererProcess {
 public:
  explicit RendererProcess(pid_t pid) : pid_(pid) {}
  RendererProcess(const RendererProcess&) = delete;
  RendererProcess& operator=(const RendererProcess&) = delete;
  ~RendererProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)wait();
    }
  }
  // Whether it ended by exiting with status 0. A program that reaps every child itself (SIGCHLD
  // ignored) leaves no status: then the complete answer alone counts.
  bool exited_cleanly() {
    const int status = wait();
    return status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

 private:
  int wait() {
    int status = 0;
    pid_t done = 0;
    do {
      done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    pid_ = 0;
    return done < 0 ? -1 : status;
  }

  pid_t pid_;
};

[[noreturn]] void unsafe() {
  refuse(SVG_UNSAFE_MESSAGE);
}

// The library's text as one short line of printable characters.
std::string clean_detail(const std::string& raw) {
  std::string out;
  for (const char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r' || c == '\t') {
      if (!out.empty() && out.back() != ' ') {
        out += ' ';
      }
    } else if (u >= 0x20 && u != 0x7f) {
      out += c;
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out;
}

struct Answer {
  SvgReply reply;
  std::string detail;
  std::shared_ptr<std::uint8_t[]> pixels;
};

// Reads the renderer's reply, its detail and, for a render that went well, its pixels of the
// `expected` size (none for a size). Throws LoadError for anything but a well-formed answer.
Answer read_answer(AnswerReader& reader, const Size* expected) {
  Answer answer;
  SvgReply& reply = answer.reply;
  if (!reader.read_exactly(&reply, sizeof reply) || reply.magic != protocol::MAGIC ||
      reply.detail_length > protocol::MAX_DETAIL) {
    unsafe();
  }
  std::string detail(reply.detail_length, '\0');
  if (!reader.read_exactly(detail.data(), detail.size())) {
    unsafe();
  }
  answer.detail = clean_detail(detail);
  if (reply.status != SvgStatus::ok) {
    return answer;
  }
  const bool size_right = expected != nullptr
                              ? reply.width == expected->width && reply.height == expected->height
                              : reply.width == 0 && reply.height == 0;
  if (!size_right) {
    unsafe();
  }
  if (expected != nullptr) {
    const std::size_t bytes = std::size_t(expected->width) * std::size_t(expected->height) * 4;
    answer.pixels.reset(new std::uint8_t[bytes]);
    if (!reader.read_exactly(answer.pixels.get(), bytes)) {
      unsafe();
    }
  }
  return answer;
}

// Runs the renderer with `args` on the document; `expected` is the size of the pixels a render
// must give (none for a size). Throws LoadError for everything but a complete answer.
Answer run_renderer(std::string_view text, const std::vector<std::string>& args,
                    const Size* expected) {
  const std::string path = renderer_path();
  const Fd document = document_file(text);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    cannot_start(errno);
  }
  Fd answer_read(pipe_fds[0]);
  Fd answer_write(pipe_fds[1]);
  const Fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_fd.get() < 0) {
    cannot_start(errno);
  }
  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const std::array<Limit, 5> limits = fence_limits();

  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(SVG_FENCE.wall_milliseconds);
  const pid_t pid = ::fork();
  if (pid < 0) {
    cannot_start(errno);
  }
  if (pid == 0) {
    become_renderer(document.get(), answer_write.get(), null_fd.get(), path.c_str(), argv.data(),
                    limits);
  }
  RendererProcess renderer(pid);
  answer_write.reset();

  AnswerReader reader(answer_read.get(), deadline);
  Answer answer = read_answer(reader, expected);
  if (!reader.at_end() || !renderer.exited_cleanly()) {
    unsafe();
  }
  return answer;
}

std::string scale_text(double scale) {
  std::array<char, 64> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), scale);
  return std::string(text.data(), result.ptr);
}

// Returns when the renderer answered ok; otherwise refuses with the load error its answer stands
// for.
void check_reply(const Answer& answer) {
  switch (answer.reply.status) {
    case SvgStatus::ok:
      return;
    case SvgStatus::unreadable:
      refuse(with_detail("The SVG document cannot be read", answer.detail));
    case SvgStatus::no_size:
      refuse("The SVG document has no size.");
    default:  // the drawing failed, in practice for want of memory under the fence
      unsafe();
  }
}

}  // namespace

VectorCanvas measure_svg_in_child(std::string_view text) {
  const Answer answer = run_renderer(text, {"size"}, nullptr);
  check_reply(answer);
  return VectorCanvas{answer.reply.natural_width, answer.reply.natural_height};
}

Image render_svg_in_child(std::string_view text, double scale, const Box& box) {
  if (box.empty() || std::uint64_t(box.width()) * std::uint64_t(box.height()) > MAX_PIXELS) {
    throw std::invalid_argument("The part of the SVG canvas to render is empty or too large.");
  }
  const Size size{box.width(), box.height()};
  Answer answer =
      run_renderer(text,
                   {"render", scale_text(scale), std::to_string(box.left), std::to_string(box.top),
                    std::to_string(size.width), std::to_string(size.height)},
                   &size);
  check_reply(answer);
  return Image(size.width, size.height, std::move(answer.pixels));
}

void use_svg_renderer(std::string path) {
  const std::lock_guard lock(renderer_mutex());
  chosen_renderer() = std::move(path);
}

}  // namespace glimmora::imaging
