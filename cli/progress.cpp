/*
 * Builds the text of a progress line from a snapshot of counts and elapsed time; printing it is
 * left to the caller. The bar and the counts come first at full length, and the name gets whatever
 * width remains.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace glimmora::cli {

namespace {

constexpr std::size_t kBarWidth = 20;

std::string bar(std::size_t done, std::size_t total) {
  // Multiplying before dividing keeps the integer result exact enough: 2 of 4 gives 20 * 2 / 4 =
  // 10 filled cells, then the '>' and 9 spaces. A total of zero counts as finished, which avoids
  // dividing by it.
  const std::size_t filled = total == 0 ? kBarWidth : kBarWidth * std::min(done, total) / total;
  std::string text = "[" + std::string(filled, '=');
  if (filled < kBarWidth) {
    text += '>';
    text += std::string(kBarWidth - filled - 1, ' ');
  }
  return text + "]";
}

}  // namespace

std::string duration_text(double seconds) {
  // Rounding comes before the unit is chosen, so 59.6 becomes "1 min 00 s" and never "60 s".
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  if (s < 60) {
    std::snprintf(text, sizeof text, "%ld s", s);
  } else if (s < 3600) {
    std::snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld h %02ld min", s / 3600, s / 60 % 60);
  }
  return text;
}

std::string progress_text(const Progress& progress, std::size_t width) {
  std::string line = bar(progress.done, progress.total) + " ";
  std::string name = progress.current;
  if (progress.steps) {
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f s", progress.elapsed_seconds);
    // Shows the step under way, not those finished: done 1 of 3 reads "step 2 of 3", and done 3
    // stays at "step 3 of 3".
    line += "step " + std::to_string(std::min(progress.done + 1, progress.total)) + " of " +
            std::to_string(progress.total) + ", " + elapsed + ": ";
  } else {
    const std::size_t percent =
        progress.total == 0 ? 100 : 100 * std::min(progress.done, progress.total) / progress.total;
    char counts[64];
    std::snprintf(counts, sizeof counts, "%zu/%zu %3zu %%", progress.done, progress.total, percent);
    line += counts;
    if (progress.done > 0 && progress.done < progress.total) {
      const double left = progress.elapsed_seconds / static_cast<double>(progress.done) *
                          static_cast<double>(progress.total - progress.done);
      line += "  " + duration_text(left) + " left";
    }
    if (!name.empty()) {
      line += "  ";
    }
  }
  // Returning here also keeps the unsigned subtraction for `room` from wrapping around.
  if (line.size() >= width) {
    return line.substr(0, width > 0 ? width - 1 : 0);
  }
  // The name takes what room is left (one column stays free, so the cursor never wraps).
  const std::size_t room = width - 1 - line.size();
  if (name.size() > room) {
    std::size_t keep = room > 3 ? room - 3 : room;
    // name[keep] is the first byte cut off; while it continues a character, the cut moves back to
    // that character's start.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xc0) == 0x80) {
      --keep;  // never inside a UTF-8 sequence
    }
    name = name.substr(0, keep) + (room > 3 ? "..." : "");
  }
  return line + name;
}

std::size_t terminal_width(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

}  // namespace glimmora::cli
