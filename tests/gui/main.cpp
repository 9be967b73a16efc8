// Entry point of the in-process GUI tests: they need a real X server and tkdnd. Where either is
// missing (a package build has no display) no test runs and the program ends with
// SKIP_EXIT_CODE, which CTest reports as skipped, after saying why on standard error; under
// GLIMMORA_REQUIRE_ALL that is a failure instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tests/gui/harness.h"
#include "tests/support/requirements.h"
#include "tk/interp.h"

namespace {

// What is missing for the tests to run; empty when nothing is.
std::string missing_requirement() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    return "no X display (DISPLAY is not set); scripts/with-display starts one";
  }
  // One interpreter as the tests make theirs, with tkdnd optional, says whether Tk reaches the
  // display and whether tkdnd loads.
  try {
    tk::InterpOptions options = gui_test::test_interp_options();
    options.tkdnd_optional = true;
    const tk::Interp probe(options);
    if (!probe.has_tkdnd()) {
      return "tkdnd is not installed (" + probe.tkdnd_error() + ")";
    }
  } catch (const std::exception& e) {
    return std::string("Tk cannot start: ") + e.what();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests)) {
    if (const std::string missing = missing_requirement(); !missing.empty()) {
      if (glimmora::fixtures::require_all()) {
        std::fprintf(stderr, "gui_tests: needed, and GLIMMORA_REQUIRE_ALL is set: %s\n",
                     missing.c_str());
        return 1;
      }
      std::fprintf(stderr, "gui_tests: skipped: %s\n", missing.c_str());
      return glimmora::fixtures::SKIP_EXIT_CODE;
    }
  }
  const int result = RUN_ALL_TESTS();
  tk::finalize();
  return result;
}
