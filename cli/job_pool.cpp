#include "cli/job_pool.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "cli/choice_check.h"
#include "cli/jobs.h"
#include "cli/make_picture.h"
#include "cli/streams.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/removal_budget.h"

namespace glimmora::cli {

namespace {

namespace fs = std::filesystem;

// Makes input `index` once the gate lets it in, and reports it on the console. Returns false when
// a point of the options chose nothing in its picture.
bool make_input(const Options& opt, const Plan& plan, std::size_t index, JobGate& gate,
                Console& console) {
  Job job{plan, plan.input, {}};
  std::vector<std::string> written;
  bool ok = false;
  bool choices_pick = true;
  std::uint64_t need = 0;
  bool entered = false;
  try {
    if (plan.input == STANDARD_STREAM) {
      job.source = standard_input_picture(job.held);
    }
    // The decoded size, from the header, and the removal's options: pictures too large to
    // be made together wait.
    if (const auto size = imaging::read_image_size(job.source)) {
      need = imaging::make_memory(*size, {imaging::background_from_string(opt.background).value(),
                                          imaging::edges_from_string(opt.edges).value()});
    }
    const Clock::time_point waiting = Clock::now();
    gate.enter(index, need);
    entered = true;
    if (Clock::now() - waiting > std::chrono::milliseconds(100)) {
      console.step(plan.input, "waited for memory", waiting);
    }
    console.started(fs::path(plan.input).filename().string());
    make_picture(opt, job, console, written);
    ok = true;
  } catch (const ChoiceProblem& e) {
    console.error_line("glimmora-cli: " + plan.input + ": " + e.what() + "; nothing was written");
    choices_pick = false;
  } catch (const std::exception& e) {
    console.error_line("glimmora-cli: " + plan.input + ": " + e.what());
  }
  if (!entered) {
    gate.enter(index, 0);  // keeps the tickets in order
    need = 0;
  }
  gate.leave(need);
  console.finished(index, ok, std::move(written));
  return choices_pick;
}

}  // namespace

bool make_all(const Options& opt, const std::vector<Plan>& plans, int jobs, Console& console) {
  JobGate gate(jobs, memory_budget());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> bad_choice{false};
  auto worker = [&] {
    for (std::size_t i = next++; i < plans.size(); i = next++) {
      if (!make_input(opt, plans[i], i, gate, console)) {
        bad_choice = true;
      }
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
  return bad_choice;
}

}  // namespace glimmora::cli
