// Everything glimmora-cli writes to the terminal while it makes pictures: the progress line, the
// failure and note lines, and the written paths in the order of the inputs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.h"

namespace glimmora::cli {

using Clock = std::chrono::steady_clock;

// The steps of one picture that the progress line shows when there is only one.
enum class Stage : std::size_t { reading, making, writing };

// Everything written to the terminal goes through here, so that lines from parallel pictures
// never mix, the progress line is cleared before anything else is printed, and the written
// paths come out in the order of the inputs whatever order the pictures finish in. The progress
// line is redrawn twice a second, so that its clock and time left move between pictures.
class Console {
 public:
  Console(std::size_t total, Verbosity verbosity, bool show_progress);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() { close(); }

  // Stops the redrawing and clears the progress line.
  void close();
  // A single picture is at `stage`.
  void stage(Stage stage);

  void error_line(const std::string& line);
  // A line that tells how something was made: not a failure, so -q leaves it out.
  void note_line(const std::string& line);
  // With -v, how long `what` took for `input` since `since`.
  void step(const std::string& input, const std::string& what, Clock::time_point since);
  void started(const std::string& name);
  // Input `index` is done, having written `written`; prints its paths once every earlier
  // input's are printed.
  void finished(std::size_t index, bool ok, std::vector<std::string> written);
  void summary();
  int failed() const { return failed_; }

 private:
  void clear_progress();
  void draw_progress();
  void tick();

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

}  // namespace glimmora::cli
