/*
 * Decides when a picture may start, from a job limit and a memory budget read once by the caller.
 * JobGate keeps the running totals under its mutex and asks may_start before admitting the next
 * ticket. Each enter must be paired with a leave of the same need.
 */
#include "cli/jobs.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace glimmora::cli {

std::optional<std::uint64_t> mem_available(std::string_view meminfo) {
  constexpr std::string_view key = "MemAvailable:";
  for (std::size_t at = 0; at < meminfo.size();) {
    std::size_t end = meminfo.find('\n', at);
    if (end == std::string_view::npos) {
      end = meminfo.size();
    }
    std::string_view line = meminfo.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(key)) {
      continue;
    }
    line.remove_prefix(key.size());
    while (!line.empty() && line.front() == ' ') {
      line.remove_prefix(1);
    }
    std::uint64_t kib = 0;
    const auto [rest, ec] = std::from_chars(line.data(), line.data() + line.size(), kib);
    // A value that is not a number, has another unit or would overflow when multiplied by 1024
    // gives none; "MemAvailable: 2048 kB" gives 2097152.
    if (ec != std::errc() || std::string_view(rest, line.data() + line.size()) != " kB" ||
        kib > UINT64_MAX / 1024) {
      return std::nullopt;
    }
    return kib * 1024;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> memory_budget() {
  std::ifstream file("/proc/meminfo");
  std::ostringstream text;
  text << file.rdbuf();
  const std::optional<std::uint64_t> available = mem_available(text.str());
  if (!available) {
    return std::nullopt;
  }
  return *available / 2;
}

bool may_start(const InFlight& running, std::uint64_t need, int max_jobs,
               std::optional<std::uint64_t> budget) {
  if (running.pictures == 0) {
    return true;
  }
  if (running.pictures >= max_jobs) {
    return false;
  }
  // Subtracting avoids overflow in a sum, and the first test keeps the subtraction from wrapping
  // when a lone oversized picture exceeds the budget.
  return !budget || (running.bytes <= *budget && need <= *budget - running.bytes);
}

void JobGate::enter(std::size_t ticket, std::uint64_t need) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return ticket == next_ticket_ && may_start(running_, need, max_jobs_, budget_);
  });
  ++next_ticket_;
  ++running_.pictures;
  running_.bytes += need;
  // The next ticket may already be waiting and able to start too.
  changed_.notify_all();
}

void JobGate::leave(std::uint64_t need) {
  {
    const std::lock_guard lock(mutex_);
    --running_.pictures;
    running_.bytes -= need;
  }
  changed_.notify_all();
}

}  // namespace glimmora::cli
