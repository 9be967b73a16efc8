// How many pictures glimmora-cli makes at a time: at most -j, and fewer when their pixels would
// not fit in the memory the machine has free.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace glimmora::cli {

// MemAvailable of /proc/meminfo's text, in bytes; none when it is not there.
std::optional<std::uint64_t> mem_available(std::string_view meminfo);

// Half of what the machine has available now; none when it cannot be told.
std::optional<std::uint64_t> memory_budget();

// The pictures running now.
struct InFlight {
  int pictures = 0;
  std::uint64_t bytes = 0;
};

// Whether a picture needing `need` bytes may start beside those in flight: fewer than
// `max_jobs` run and their memory with it stays within `budget` (no budget: no memory limit).
// One picture may always run alone, however large, or it would never be made.
bool may_start(const InFlight& running, std::uint64_t need, int max_jobs,
               std::optional<std::uint64_t> budget);

// Lets pictures start in the order of their tickets, each when may_start allows it.
class JobGate {
 public:
  JobGate(int max_jobs, std::optional<std::uint64_t> budget)
      : max_jobs_(max_jobs), budget_(budget) {}

  // Waits until the picture with `ticket` (0, 1, 2, ... without gaps) may start; it is then
  // counted as running with `need` bytes until leave.
  void enter(std::size_t ticket, std::uint64_t need);
  void leave(std::uint64_t need);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int max_jobs_;
  std::optional<std::uint64_t> budget_;
  InFlight running_;
  std::size_t next_ticket_ = 0;
};

}  // namespace glimmora::cli
