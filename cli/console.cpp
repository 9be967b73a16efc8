/*
 * Serialises terminal output behind one mutex: paths go to standard output, messages and the
 * progress line to standard error. Public calls take the lock, then clear, print and redraw
 * through helpers that expect it to be held. A ticker thread redraws between calls until close()
 * sets closed_ and joins it.
 */
#include "cli/console.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>

#include "cli/progress.h"

namespace glimmora::cli {

namespace {

// The names of the stages, in their order.
constexpr const char* kSteps[] = {"reading the picture", "making the icon", "writing"};

std::string seconds_since(Clock::time_point start, int decimals) {
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, elapsed.count());
  return text;
}

}  // namespace

Console::Console(std::size_t total, Verbosity verbosity, bool show_progress)
    : total_(total),
      verbosity_(verbosity),
      progress_(show_progress),
      steps_(total == 1),
      start_(Clock::now()),
      paths_(total) {
  // Started in the body, after the members tick() reads are initialised.
  if (progress_) {
    ticker_ = std::thread([this] { tick(); });
  }
}

void Console::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      return;
    }
    closed_ = true;
    clear_progress();
    std::cerr << std::flush;
  }
  // The join is outside the locked block because tick() needs mutex_ to wake, see closed_ and
  // return.
  tick_.notify_all();
  if (ticker_.joinable()) {
    ticker_.join();
  }
}

void Console::stage(Stage stage) {
  std::lock_guard lock(mutex_);
  if (steps_) {
    // The enum value is the index into kSteps, so the two must keep the same order.
    step_ = static_cast<std::size_t>(stage);
    current_ = kSteps[step_];
    draw_progress();
  }
}

void Console::error_line(const std::string& line) {
  std::lock_guard lock(mutex_);
  clear_progress();
  std::cerr << line << '\n';
  draw_progress();
}

void Console::note_line(const std::string& line) {
  if (verbosity_ != Verbosity::quiet) {
    // Called without the lock: error_line takes mutex_, which is not recursive.
    error_line(line);
  }
}

void Console::step(const std::string& input, const std::string& what, Clock::time_point since) {
  if (verbosity_ == Verbosity::verbose) {
    error_line("glimmora-cli: " + input + ": " + what + " in " + seconds_since(since, 3) + " s");
  }
}

void Console::started(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (!steps_) {
    current_ = name;
    draw_progress();
  }
}

void Console::finished(std::size_t index, bool ok, std::vector<std::string> written) {
  std::lock_guard lock(mutex_);
  ++done_;
  failed_ += ok ? 0 : 1;
  paths_[index] = std::move(written);
  clear_progress();
  // With three inputs finishing as 2, 0, 1, the first call prints nothing, the second prints input
  // 0, and the third prints 1 and then 2. An emptied entry still counts as finished.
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

void Console::summary() {
  // Goes before the lock, since close() takes mutex_ itself; a repeated close(), as from the
  // destructor, returns early.
  close();
  std::lock_guard lock(mutex_);
  if (verbosity_ != Verbosity::quiet) {
    std::cerr << "glimmora-cli: " << total_ << " pictures, " << done_ - failed_ << " done, "
              << failed_ << " failed, " << seconds_since(start_, 1) << " s\n";
  }
}

void Console::clear_progress() {
  if (progress_) {
    std::cerr << "\r\033[K";
  }
}

void Console::draw_progress() {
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

void Console::tick() {
  std::unique_lock lock(mutex_);
  while (!closed_) {
    // An early wake-up only costs a redraw, and draw_progress does nothing once closed_ is set.
    tick_.wait_for(lock, std::chrono::milliseconds(500));
    draw_progress();
  }
}

}  // namespace glimmora::cli
