// glimmora-cli's progress line on a terminal: a bar, how many pictures are done of how many, the
// percentage and the time left; for a single picture, the step it is at.
#pragma once

#include <cstddef>
#include <string>

namespace glimmora::cli {

// What the line shows. A batch counts pictures; a single picture counts its steps.
struct Progress {
  std::size_t done = 0;
  std::size_t total = 1;
  double elapsed_seconds = 0;
  std::string current;  // the picture being made (a batch) or the step (one picture)
  bool steps = false;   // done and total count the steps of one picture
};

// "12 s", "3 min 05 s", "2 h 07 min".
[[nodiscard]] std::string duration_text(double seconds);

// The line for `progress` in at most `width` columns (bytes; a name is cut to make room):
//   [=========>          ] 2/4  50 %  10 s left  logo.png
//   [======>             ] step 2 of 3: making the icon, 4.1 s
// The time left is the time so far per picture done, times the pictures left; none before the
// first is done.
[[nodiscard]] std::string progress_text(const Progress& progress, std::size_t width);

// The columns of the terminal on `fd`; 80 when it does not say.
[[nodiscard]] std::size_t terminal_width(int fd);

}  // namespace glimmora::cli
