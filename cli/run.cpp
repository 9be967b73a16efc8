#include "cli/run.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/jobs.h"
#include "cli/plan.h"
#include "cli/progress.h"
#include "glimmora/catch_error.h"
#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/encode.h"
#include "glimmora/imaging/icon_set.h"
#include "glimmora/imaging/limits.h"
#include "glimmora/imaging/removal_budget.h"
#include "glimmora/imaging/threads.h"
#include "glimmora/imaging/white_removal.h"
#include "glimmora/veskel.h"

namespace glimmora::cli {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<imaging::IconSet> chosen_sets(const std::string& name) {
  std::vector<imaging::IconSet> sets;
  for (const imaging::IconSet set : imaging::ALL_ICON_SETS) {
    if (name == "all" || imaging::icon_set_name(set) == name) {
      sets.push_back(set);
    }
  }
  return sets;
}

std::string seconds_since(Clock::time_point start, int decimals) {
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, elapsed.count());
  return text;
}

// "180 px for the 512 and 1024 px entries"
std::string enlargement_text(int from, const std::vector<int>& sizes) {
  std::string list;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i > 0) {
      list += i + 1 == sizes.size() ? " and " : ", ";
    }
    list += std::to_string(sizes[i]);
  }
  return "enlarged from " + std::to_string(from) + " px for the " + list +
         (sizes.size() == 1 ? " px entry" : " px entries");
}

// A text on one line: its lines joined, blank lines dropped.
std::string one_line(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::string out;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      continue;
    }
    if (!out.empty()) {
      out += out.back() == ':' ? " " : ": ";
    }
    out += line;
  }
  return out;
}

// The steps of one picture that the progress line shows when there is only one.
constexpr const char* kSteps[] = {"reading the picture", "making the icon", "writing"};

// Everything written to the terminal goes through here, so that lines from parallel pictures
// never mix, the progress line is cleared before anything else is printed, and the written
// paths come out in the order of the inputs whatever order the pictures finish in. The progress
// line is redrawn twice a second, so that its clock and time left move between pictures.
class Console {
 public:
  Console(std::size_t total, Verbosity verbosity, bool show_progress)
      : total_(total),
        verbosity_(verbosity),
        progress_(show_progress),
        steps_(total == 1),
        start_(Clock::now()),
        paths_(total) {
    if (progress_) {
      ticker_ = std::thread([this] { tick(); });
    }
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() { close(); }

  // Stops the redrawing and clears the progress line.
  void close() {
    {
      std::lock_guard lock(mutex_);
      if (closed_) {
        return;
      }
      closed_ = true;
      clear_progress();
      std::cerr << std::flush;
    }
    tick_.notify_all();
    if (ticker_.joinable()) {
      ticker_.join();
    }
  }
  // A single picture is at step `index` of kSteps.
  void stage(std::size_t index) {
    std::lock_guard lock(mutex_);
    if (steps_) {
      step_ = index;
      current_ = kSteps[index];
      draw_progress();
    }
  }

  void error_line(const std::string& line) {
    std::lock_guard lock(mutex_);
    clear_progress();
    std::cerr << line << '\n';
    draw_progress();
  }
  // A line that tells how something was made: not a failure, so -q leaves it out.
  void note_line(const std::string& line) {
    if (verbosity_ != Verbosity::quiet) {
      error_line(line);
    }
  }
  void step(const std::string& input, const std::string& what, Clock::time_point since) {
    if (verbosity_ == Verbosity::verbose) {
      error_line("glimmora-cli: " + input + ": " + what + " in " + seconds_since(since, 3) + " s");
    }
  }
  void started(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (!steps_) {
      current_ = name;
      draw_progress();
    }
  }
  // Input `index` is done, having written `written`; prints its paths once every earlier
  // input's are printed.
  void finished(std::size_t index, bool ok, std::vector<std::string> written) {
    std::lock_guard lock(mutex_);
    ++done_;
    failed_ += ok ? 0 : 1;
    paths_[index] = std::move(written);
    clear_progress();
    for (; next_to_print_ < total_ && paths_[next_to_print_]; ++next_to_print_) {
      if (verbosity_ != Verbosity::quiet) {
        for (const std::string& path : *paths_[next_to_print_]) {
          std::cout << path << '\n';
        }
      }
      paths_[next_to_print_]->clear();
    }
    std::cout.flush();
    draw_progress();
  }
  void summary() {
    close();
    std::lock_guard lock(mutex_);
    if (verbosity_ != Verbosity::quiet) {
      std::cerr << "glimmora-cli: " << total_ << " pictures, " << done_ - failed_ << " done, "
                << failed_ << " failed, " << seconds_since(start_, 1) << " s\n";
    }
  }
  int failed() const { return failed_; }

 private:
  void clear_progress() {
    if (progress_) {
      std::cerr << "\r\033[K";
    }
  }
  void draw_progress() {
    // One picture's line ends with it: its paths are the last thing shown.
    if (!progress_ || closed_ || (steps_ && done_ == total_)) {
      return;
    }
    Progress progress;
    progress.done = steps_ ? step_ : done_;
    progress.total = steps_ ? std::size(kSteps) : total_;
    progress.elapsed_seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    progress.current = current_;
    progress.steps = steps_;
    std::cerr << "\r\033[K" << progress_text(progress, terminal_width(STDERR_FILENO)) << std::flush;
  }
  void tick() {
    std::unique_lock lock(mutex_);
    while (!closed_) {
      tick_.wait_for(lock, std::chrono::milliseconds(500));
      draw_progress();
    }
  }

  std::mutex mutex_;
  std::condition_variable tick_;
  std::thread ticker_;
  bool closed_ = false;
  std::size_t total_;
  Verbosity verbosity_;
  bool progress_;
  bool steps_;  // one picture: the line shows its steps
  std::size_t step_ = 0;
  Clock::time_point start_;
  std::size_t done_ = 0;
  int failed_ = 0;
  std::string current_;
  // Each input's written paths once it is done; printed (and emptied) in input order.
  std::vector<std::optional<std::vector<std::string>>> paths_;
  std::size_t next_to_print_ = 0;
};

// A picture's failure as one line's reason.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Keeps the first report of the processor's export (the window would show it in a box) as the
// reason of the picture's failure line: its message and the failure's own text, without the
// failure's type name.
class ReportCatcher : public ErrorBox {
 public:
  bool show_error_box(const std::string&, const std::string& text) override {
    if (!reason_.empty()) {
      return true;
    }
    reason_ = one_line(text.substr(0, text.find("\n\n")));
    // The processor reports from inside its handler, so the failure is still at hand.
    if (const std::exception_ptr failure = std::current_exception()) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        reason_ += std::string(": ") + e.what();
      } catch (...) {
      }
    }
    return true;
  }
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The picture on standard input, as a path that the decoder can open: standard input itself
// when it is a file, else a memory file holding everything read from it (kept open in `held`),
// at most MAX_FILE_BYTES.
std::string standard_input_picture(int& held) {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) {
    throw Failure("standard input cannot be read: " + std::generic_category().message(errno));
  }
  if (S_ISREG(st.st_mode)) {
    return "/proc/self/fd/0";
  }
  if (::isatty(STDIN_FILENO) == 1) {
    throw Failure("standard input is a terminal, not a picture");
  }
  held = ::memfd_create("glimmora-cli standard input", MFD_CLOEXEC);
  if (held < 0) {
    throw Failure("standard input cannot be held: " + std::generic_category().message(errno));
  }
  char buffer[1 << 16];
  // Held within the limit a picture file has: a stream without end must not fill the memory.
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) {
      break;
    }
    if (n > 0 && (total += static_cast<std::uint64_t>(n)) > imaging::MAX_FILE_BYTES) {
      throw Failure(std::string("standard input is too large: it is longer than ") +
                    imaging::MAX_FILE_BYTES_TEXT);
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw Failure("standard input cannot be read: " + std::generic_category().message(errno));
    }
    for (ssize_t at = 0; at < n;) {
      const ssize_t w = ::write(held, buffer + at, static_cast<std::size_t>(n - at));
      if (w < 0 && errno != EINTR) {
        throw Failure("standard input cannot be held: " + std::generic_category().message(errno));
      }
      at += std::max<ssize_t>(w, 0);
    }
  }
  return "/proc/self/fd/" + std::to_string(held);
}

void write_standard_output(std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + at, bytes.size() - at);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw Failure("cannot write to standard output: " + std::generic_category().message(errno));
    }
    at += static_cast<std::size_t>(n);
  }
}

class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  int fd = -1;
};

// Why a --remove-at or --keep-at point chooses nothing in `picture` (the input as decoded):
// outside the picture, cut off by the crop, or on a pixel that is not near-white; none when every
// point picks a region.
std::optional<std::string> choice_problem(const Options& opt, const imaging::Image& picture) {
  Orientation orientation(picture.width(), picture.height());
  for (int turned = 0; turned < opt.rotate; turned += 90) {
    orientation = orientation.rotated_90();
  }
  if (opt.flip_h)
    orientation = orientation.mirrored_left_right();
  if (opt.flip_v)
    orientation = orientation.mirrored_top_bottom();
  const auto crop =
      imaging::crop_rule(orientation.width(), orientation.height(), opt.crop, opt.size_mode);
  for (const imaging::RemovalChoice& c : opt.choices) {
    const std::string point =
        std::string(c.verb == imaging::ChoiceVerb::keep ? "--keep-at " : "--remove-at ") +
        std::to_string(c.x) + "," + std::to_string(c.y);
    if (c.x < 0 || c.y < 0 || c.x >= picture.width() || c.y >= picture.height()) {
      return point + " is outside the " + std::to_string(picture.width()) + " x " +
             std::to_string(picture.height()) + " picture";
    }
    const auto [wx, wy] = orientation.to_working(c.x, c.y);
    if (crop && (wx < crop->left || wy < crop->top || wx >= crop->right || wy >= crop->bottom)) {
      return point + " is cut off by --crop";
    }
    const std::uint8_t* px = picture.pixel(c.x, c.y);
    if (imaging::detail::distance_to_white_squared(px) >
        imaging::detail::white_limit(opt.tolerance)) {
      std::ostringstream tolerance;
      tolerance << opt.tolerance;
      return point + " is on a pixel that is not near-white (" + std::to_string(px[0]) + ", " +
             std::to_string(px[1]) + ", " + std::to_string(px[2]) + ") for tolerance " +
             tolerance.str();
    }
  }
  return std::nullopt;
}

// A point of --remove-at or --keep-at that picks no white region: a mistake in the command.
struct ChoiceProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One input's run: where its picture is read from, and the memory it will need.
struct Job {
  const Plan& plan;
  std::string source;  // the path decoded
  Descriptor held;     // standard input's copy
};

// Makes one picture and writes its files, adding their paths to `written`; throws Failure (or
// any exception) with the reason when anything fails, the paths of the files already written
// then kept in `written`.
void make_picture(const Options& opt, const Job& job, Console& console,
                  std::vector<std::string>& written) {
  const std::string& input = job.plan.input;
  console.stage(0);
  Clock::time_point since = Clock::now();
  // An SVG document comes with its vector, so that each size of a set is rendered from it.
  imaging::Picture decoded = [&] {
    try {
      return imaging::decode_picture(job.source);
    } catch (const imaging::ImagingError& e) {
      throw Failure(e.what());
    }
  }();
  console.step(input,
               "read " + std::to_string(decoded.image.width()) + " x " +
                   std::to_string(decoded.image.height()) + " pixels",
               since);
  if (!opt.choices.empty()) {
    if (const auto problem = choice_problem(opt, decoded.image)) {
      throw ChoiceProblem(*problem);
    }
  }

  console.stage(1);
  since = Clock::now();
  ErrorHandler reporter;
  ReportCatcher catcher;
  reporter.set_error_box(&catcher);
  VeskelProcessor proc(reporter);
  proc.adopt_picture(std::move(decoded), input);
  for (int turned = 0; turned < opt.rotate; turned += 90) {
    proc.rotate_90();
  }
  if (opt.flip_h)
    proc.flip_horizontal();
  if (opt.flip_v)
    proc.flip_vertical();
  RemovalOptions removal{imaging::background_from_string(opt.background).value(),
                         imaging::edges_from_string(opt.edges).value(), opt.choices};
  removal.shadows = imaging::shadows_from_string(opt.shadows).value();
  const imaging::Image icon = [&] {
    try {
      return proc.process(opt.crop, opt.size_mode, opt.tolerance, removal, opt.framing);
    } catch (const std::exception& e) {
      throw Failure(std::string("cannot make the icon: ") + e.what());
    }
  }();
  console.step(
      input,
      "made a " + std::to_string(icon.width()) + " x " + std::to_string(icon.height()) + " icon",
      since);

  console.stage(2);
  since = Clock::now();
  if (opt.command == Command::make) {
    const std::vector<std::uint8_t> png = imaging::encode_png(icon);
    if (job.plan.outputs.empty()) {
      write_standard_output(png);
      console.step(input, "wrote standard output", since);
      return;
    }
    const fs::path& out = job.plan.outputs.front();
    try {
      write_file_atomically(out, png);
    } catch (const std::exception& e) {
      throw Failure(e.what());
    }
    written.push_back(out.string());
  } else if (opt.set.empty()) {
    const auto paths = proc.save_all_sizes_to(job.plan.target);
    if (!paths) {
      throw Failure(catcher.reason());
    }
    written = *paths;
  } else {
    const std::vector<imaging::IconSet> sets = chosen_sets(opt.set);
    try {
      // Every entry of every set at once, so that the threads share all the encoding.
      if (const auto source = proc.icon_source()) {
        imaging::prepare_icon_sets(*source, sets);
      }
    } catch (const std::exception&) {
      // The export below meets the same failure and reports it.
    }
    for (const imaging::IconSet set : sets) {
      const auto files = proc.export_icon_set(set, job.plan.target);
      if (!files) {
        throw Failure(catcher.reason());  // the sets written before this one stay
      }
      written.insert(written.end(), files->paths.begin(), files->paths.end());
      for (const std::string& note : files->notes) {
        console.note_line("glimmora-cli: " + input + ": " + note);
      }
      if (!files->enlarged_sizes.empty() && opt.verbosity != Verbosity::quiet) {
        console.error_line("glimmora-cli: " + input + ": " +
                           std::string(imaging::icon_set_name(set)) + ": " +
                           enlargement_text(files->longer_side, files->enlarged_sizes));
      }
    }
  }
  console.step(
      input, "wrote " + std::to_string(written.size()) + (written.size() == 1 ? " file" : " files"),
      since);
}

}  // namespace

int run(const Options& opt) {
  std::vector<Plan> plans;
  for (const std::string& input : opt.inputs) {
    plans.push_back(plan_for(opt, input));
  }
  if (const auto clash = find_clash(plans)) {
    std::cerr << "glimmora-cli: " << *clash << "; nothing was written\n";
    return 2;
  }
  if (const auto overwrite = find_input_overwrite(plans)) {
    std::cerr << "glimmora-cli: " << *overwrite << "; nothing was written\n";
    return 2;
  }
  // A point that would choose nothing is a mistake in the command: nothing is written then.
  // Standard input is read once, so its picture is checked when it is made.
  if (!opt.choices.empty()) {
    for (const Plan& plan : plans) {
      if (plan.input == STANDARD_STREAM) {
        continue;
      }
      imaging::Image picture;
      try {
        picture = imaging::decode_file(plan.input);
      } catch (const std::exception&) {
        continue;  // reported as any input that cannot be opened
      }
      if (const auto problem = choice_problem(opt, picture)) {
        std::cerr << "glimmora-cli: " << plan.input << ": " << *problem
                  << "; nothing was written\n";
        return 2;
      }
    }
  }
  if (!opt.out_dir.empty()) {
    std::error_code ec;
    fs::create_directories(opt.out_dir, ec);
    if (ec || !fs::is_directory(opt.out_dir)) {
      std::cerr << "glimmora-cli: cannot create the folder " << opt.out_dir << ": "
                << (ec ? ec.message() : "a file of that name is in the way") << '\n';
      return 1;
    }
  }

  const bool single = plans.size() == 1;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int jobs = std::min<int>(opt.jobs > 0 ? opt.jobs : cores, static_cast<int>(plans.size()));
  // The pictures running side by side share the cores between their own threads.
  imaging::set_threads_per_image(std::max(1, cores / jobs));

  Console console(plans.size(), opt.verbosity,
                  opt.verbosity != Verbosity::quiet && ::isatty(STDERR_FILENO) == 1);
  JobGate gate(jobs, memory_budget());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> bad_choice{false};
  auto worker = [&] {
    for (std::size_t i = next++; i < plans.size(); i = next++) {
      const Plan& plan = plans[i];
      Job job{plan, plan.input, {}};
      std::vector<std::string> written;
      bool ok = false;
      std::uint64_t need = 0;
      bool entered = false;
      try {
        if (plan.input == STANDARD_STREAM) {
          job.source = standard_input_picture(job.held.fd);
        }
        // The decoded size, from the header, and the removal's options: pictures too large to
        // be made together wait.
        if (const auto size = imaging::read_image_size(job.source)) {
          need =
              imaging::make_memory(*size, {imaging::background_from_string(opt.background).value(),
                                           imaging::edges_from_string(opt.edges).value()});
        }
        const Clock::time_point waiting = Clock::now();
        gate.enter(i, need);
        entered = true;
        if (Clock::now() - waiting > std::chrono::milliseconds(100)) {
          console.step(plan.input, "waited for memory", waiting);
        }
        console.started(fs::path(plan.input).filename().string());
        make_picture(opt, job, console, written);
        ok = true;
      } catch (const ChoiceProblem& e) {
        console.error_line("glimmora-cli: " + plan.input + ": " + e.what() +
                           "; nothing was written");
        bad_choice = true;
      } catch (const std::exception& e) {
        console.error_line("glimmora-cli: " + plan.input + ": " + e.what());
      }
      if (!entered) {
        gate.enter(i, 0);  // keeps the tickets in order
        need = 0;
      }
      gate.leave(need);
      console.finished(i, ok, std::move(written));
    }
  };
  std::vector<std::thread> pool;
  for (int j = 1; j < jobs; ++j) {
    pool.emplace_back(worker);
  }
  worker();
  for (std::thread& t : pool) {
    t.join();
  }
  if (single) {
    console.close();
  } else {
    console.summary();
  }
  if (bad_choice) {
    return 2;
  }
  return console.failed() > 0 ? 1 : 0;
}

}  // namespace glimmora::cli
