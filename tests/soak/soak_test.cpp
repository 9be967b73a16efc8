// The soak test: the real window on the real toolkit, driven by a random sequence of what users
// do (load good and bad files, turn, mirror, crop, change the size mode, make, save, export) for
// a given time, checking after every step that no report appeared that should not have, that a
// refused file left the previous picture, and that memory does not grow. Not part of the suite:
// scripts/soak builds it with AddressSanitizer and runs it.
//
//   GLIMMORA_SOAK_SECONDS  how long to run (default 60)
//   GLIMMORA_SOAK_SEED     the random sequence (default: from the clock; printed either way)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/gui/app_fixture.h"

// Keeps AddressSanitizer's quarantine of freed memory small, so that the resident size measures
// the program and not the sanitizer's bookkeeping.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16:detect_leaks=1:abort_on_error=1";
}

namespace app_test {
namespace {

namespace fs = std::filesystem;
using glimmora::fixtures::Rgba;
using gui_test::DialogSeam;

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

long env_number(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::stol(value) : fallback;
}

class Soak : public AppTest {
 protected:
  // A picture of a random size with a dark gradient on white, so that every crop and every
  // removal keeps some pixels.
  glimmora::imaging::Image random_picture() {
    std::uniform_int_distribution<int> side(8, 700);
    const int w = side(random_);
    const int h = side(random_);
    const int hue = std::uniform_int_distribution<int>(0, 150)(random_);
    return glimmora::fixtures::make_image(w, h, [=](int x, int y) {
      const bool inside = x >= w / 5 && x < w - w / 5 && y >= h / 5 && y < h - h / 5;
      if (!inside) {
        return Rgba{255, 255, 255, 255};
      }
      return Rgba{static_cast<std::uint8_t>(hue), static_cast<std::uint8_t>(x * 150 / w),
                  static_cast<std::uint8_t>(y * 150 / h), 255};
    });
  }

  // Runs `action`, which may open the dialogs whose answers are queued in `answers`, and checks
  // that exactly those dialogs were asked, in that order.
  void expect_dialogs(const std::vector<std::pair<std::string, std::string>>& answers,
                      const std::function<void()>& action) {
    dialogs().clear();
    for (const auto& [dialog, answer] : answers) {
      dialogs().answer(dialog, answer);
    }
    action();
    std::vector<std::string> asked;
    for (const auto& call : dialogs().calls()) {
      asked.push_back(call.front() + " " + DialogSeam::option(call, "-title"));
    }
    std::vector<std::string> expected;
    for (const auto& [dialog, answer] : answers) {
      (void)answer;
      expected.push_back(dialog);
    }
    ASSERT_EQ(asked.size(), expected.size()) << ::testing::PrintToString(asked);
    for (std::size_t i = 0; i < asked.size(); ++i) {
      EXPECT_TRUE(asked[i].starts_with(expected[i])) << asked[i];
    }
  }

  void load_good() {
    // A new name each time, so that waiting for the path to change waits for this load.
    const std::string path = image_file("good " + std::to_string(step_) + ".png", random_picture());
    const int reports = errors_.error_count();
    expect_dialogs({}, [&] {
      app()._load_image(path);
      // Opening runs on the worker: done when the path is the working image's and the window has
      // taken the result.
      ASSERT_TRUE(pump_until(
          [&] { return processor_.original_path() == path && !app().loading->active; }, 60000));
    });
    EXPECT_EQ(errors_.error_count(), reports);
    // Keep the folder small: only the picture loaded now stays.
    for (const auto& entry : fs::directory_iterator(files_.path())) {
      if (entry.path() != path && entry.is_regular_file()) {
        fs::remove(entry.path());
      }
    }
  }

  void load_bad() {
    const int which = std::uniform_int_distribution<int>(0, 3)(random_);
    const fs::path path = files_ / ("bad " + std::to_string(which) + ".png");
    std::error_code ignored;
    fs::remove_all(path, ignored);
    if (which == 0) {
      write_text(path, "not an image at all");
    } else if (which == 1) {
      // Cut inside the first chunk after the header: half of a picture that is mostly white
      // can still hold all of its pixel data, and then it opens, rightly.
      const std::vector<std::uint8_t> png = glimmora::imaging::encode_png(random_picture());
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), 40);  // the header and a bit
    } else if (which == 2) {
      fs::create_directory(path);
    }  // 3: missing
    const auto before = processor_.original_image();
    const auto before_path = processor_.original_path();
    const int reports = errors_.error_count();
    // The first five reports open a box; later ones go to the status line.
    std::vector<std::pair<std::string, std::string>> answers;
    if (reports < glimmora::ErrorHandler::MAX_REPORTS) {
      answers.emplace_back("tk_messageBox", "ok");
    }
    expect_dialogs(answers, [&] {
      app()._load_image(path.string());
      ASSERT_TRUE(pump_until(
          [&] { return errors_.error_count() == reports + 1 && !app().loading->active; }, 60000));
    });
    if (reports >= glimmora::ErrorHandler::MAX_REPORTS) {
      EXPECT_TRUE(status().starts_with("❌ Load Failed: ")) << status();
    }
    // The refused file left the previous picture.
    EXPECT_EQ(processor_.original_path(), before_path);
    ASSERT_EQ(processor_.original_image().has_value(), before.has_value());
    if (before) {
      EXPECT_EQ(processor_.original_image()->to_vector(), before->to_vector());
    }
    ++expected_reports_;
  }

  void transform() {
    const char* const buttons[] = {"rotate", "flip h", "flip v", "reset"};
    const int which = std::uniform_int_distribution<int>(0, 3)(random_);
    const std::string widget = which == 0   ? app().rotate_btn
                               : which == 1 ? app().flip_h_btn
                               : which == 2 ? app().flip_v_btn
                                            : app().reset_btn;
    SCOPED_TRACE(buttons[which]);
    expect_dialogs({}, [&] {
      interp().call(widget, "invoke");
      // A large image is turned on the worker.
      ASSERT_TRUE(pump_until([&] { return !app().loading->active; }, 60000));
    });
    // Nothing is left to save after a transform of a loaded image.
    if (processor_.original_image()) {
      EXPECT_EQ(state(app().save_btn), "disabled");
    }
  }

  void settings() {
    const char* const modes[] = {"Unchanged", "Desktop Icon", "UI Icon", "Tooltip Icon"};
    expect_dialogs({}, [&] {
      interp().call(app().crop_scale, "set", std::uniform_int_distribution<int>(0, 40)(random_));
      app().size_mode_var->set(modes[std::uniform_int_distribution<int>(0, 3)(random_)]);
      update();
    });
  }

  void make() {
    if (!processor_.original_image()) {
      return;  // warns with a box of its own; covered by the suite
    }
    expect_dialogs({}, [&] { ASSERT_TRUE(make_and_wait()); });
    EXPECT_TRUE(processor_.processed_image().has_value());
    EXPECT_EQ(state(app().save_btn), "normal");
  }

  void save() {
    if (state(app().save_btn) != "normal") {
      EXPECT_FALSE(processor_.processed_image().has_value()) << "Save is off with an icon to save";
      return;
    }
    const fs::path target = files_ / "saved icon.png";
    expect_dialogs({{"tk_getSaveFile", target.string()}, {"tk_messageBox", "ok"}},
                   [&] { interp().call(app().save_btn, "invoke"); });
    const glimmora::imaging::Image saved = glimmora::imaging::decode_file(target.string());
    EXPECT_EQ(saved.width(), processor_.processed_image()->width());
  }

  void export_all() {
    if (state(app().all_sizes_btn) != "normal") {
      return;
    }
    expect_dialogs({{"tk_messageBox", "ok"}},
                   [&] { interp().call(app().all_sizes_btn, "invoke"); });
  }

  std::mt19937 random_;
  long step_ = 0;
  int expected_reports_ = 0;
};

TEST_F(Soak, RandomActionsForAGivenTime) {
  const long seconds = env_number("GLIMMORA_SOAK_SECONDS", 60);
  const auto seed = static_cast<unsigned>(env_number(
      "GLIMMORA_SOAK_SEED", std::chrono::system_clock::now().time_since_epoch().count()));
  random_.seed(seed);
  std::cout << "soak: " << seconds << " s, seed " << seed << std::endl;

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  const auto warm = start + std::chrono::seconds(seconds / 5);
  long warm_kib = -1;
  long peak_after_warm = 0;
  std::map<std::string, long> counts;
  auto next_line = start + std::chrono::seconds(60);
  // Weights: loads and makes are what users do most.
  const std::vector<std::pair<const char*, int>> actions = {
      {"load good", 4}, {"load bad", 1}, {"transform", 3}, {"settings", 3},
      {"make", 4},      {"save", 2},     {"export", 1}};
  std::vector<int> weights;
  for (const auto& a : actions) {
    weights.push_back(a.second);
  }
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  while (Clock::now() < end && !HasFailure()) {
    const std::string action = actions[static_cast<std::size_t>(pick(random_))].first;
    SCOPED_TRACE("step " + std::to_string(step_) + ": " + action);
    if (action == "load good") {
      load_good();
    } else if (action == "load bad") {
      load_bad();
    } else if (action == "transform") {
      transform();
    } else if (action == "settings") {
      settings();
    } else if (action == "make") {
      make();
    } else if (action == "save") {
      save();
    } else {
      export_all();
    }
    ++counts[action];
    ++step_;
    EXPECT_EQ(errors_.error_count(), expected_reports_) << "a report nobody expected";
    EXPECT_TRUE(background_errors().empty()) << background_errors().front();
    EXPECT_EQ(app().size_strip->empty(), state(app().save_btn) != "normal")
        << "the size strip shows an icon exactly while it can be saved";
    const long kib = resident_kib();
    if (Clock::now() >= warm) {
      if (warm_kib < 0) {
        warm_kib = kib;
      }
      peak_after_warm = std::max(peak_after_warm, kib);
    }
    if (Clock::now() >= next_line) {
      std::cout << "soak: " << step_ << " steps, resident " << kib / 1024 << " MiB" << std::endl;
      next_line += std::chrono::seconds(60);
    }
  }
  const long final_kib = resident_kib();
  std::cout << "soak: " << step_ << " steps in "
            << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count()
            << " s; resident after warm-up " << warm_kib / 1024 << " MiB, peak after "
            << peak_after_warm / 1024 << " MiB, at the end " << final_kib / 1024 << " MiB\n";
  for (const auto& [action, n] : counts) {
    std::cout << "soak:   " << action << ": " << n << "\n";
  }
  // Memory does not grow: after the warm-up the peak stays within a margin for the largest
  // picture and its icon (700 x 700 RGBA and the copies a make holds are a few MiB each).
  EXPECT_LE(peak_after_warm, warm_kib + 96 * 1024) << "resident memory grew";
}

}  // namespace
}  // namespace app_test
