// Shared helpers for in-process GUI tests: a fresh interpreter per test, recording stand-ins for
// the modal dialogs, and event pumping with a time bound.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tk/tk.h"

namespace gui_test {

// Replaces tk_messageBox, tk_getOpenFile, tk_getSaveFile and tk_chooseDirectory with Tcl procs
// that record each call and return queued answers; a call with no answer queued is a Tcl error
// (so a test fails instead of hanging on a real dialog). The destructor puts the real ones back.
class DialogSeam {
 public:
  explicit DialogSeam(tk::Interp& interp);
  ~DialogSeam();
  DialogSeam(const DialogSeam&) = delete;
  DialogSeam& operator=(const DialogSeam&) = delete;

  // Queues the next answer of `dialog` ("tk_messageBox", "tk_getOpenFile", ...): a button name,
  // a path, or "" for a cancelled file dialog.
  void answer(std::string_view dialog, std::string_view answer);
  // Every call so far, oldest first: the dialog name followed by its arguments.
  [[nodiscard]] std::vector<std::vector<std::string>> calls() const;
  // The calls of one dialog, each without the dialog name.
  [[nodiscard]] std::vector<std::vector<std::string>> calls_of(std::string_view dialog) const;
  // The value that follows `option` in a recorded call, or "" when it is absent.
  [[nodiscard]] static std::string option(const std::vector<std::string>& call,
                                          std::string_view option);
  void clear();

 private:
  tk::Interp& interp_;
};

// The options every test interpreter gets.
[[nodiscard]] tk::InterpOptions test_interp_options();

// A fixture with a fresh interpreter (Tk and tkdnd loaded) and a dialog seam for each test.
// Background errors are collected instead of printed.
class TkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The options of the test's interpreter; a fixture may change them (test_interp_options()
  // by default).
  [[nodiscard]] virtual tk::InterpOptions interp_options() const { return test_interp_options(); }

  tk::Interp& interp() { return *interp_; }
  DialogSeam& dialogs() { return *dialogs_; }
  // Background errors reported so far (messages).
  [[nodiscard]] const std::vector<std::string>& background_errors() const {
    return background_errors_;
  }

  // Pumps events until `done()` holds or `timeout_ms` passes; returns done().
  bool pump_until(const std::function<bool()>& done, int timeout_ms = 30000);
  // Processes all pending events (Tcl's `update`).
  void update();

 private:
  std::unique_ptr<tk::Interp> interp_;
  std::unique_ptr<DialogSeam> dialogs_;
  std::vector<std::string> background_errors_;
};

}  // namespace gui_test
