// Entry point of the in-process GUI tests: they need a real X server and tkdnd. Where either is
// missing (a package build has no display) every test is skipped with the reason, unless
// GLIMMORA_REQUIRE_ALL asks for all of them to run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "tests/gui/harness.h"
#include "tests/support/requirements.h"
#include "tk/interp.h"

namespace {

class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    GLIMMORA_NEEDS(display != nullptr && *display != '\0',
                   "no X display (DISPLAY is not set); scripts/with-display starts one");
    // One interpreter as the tests make theirs, with tkdnd optional, says whether Tk reaches
    // the display and whether tkdnd loads.
    std::string failure;
    std::string tkdnd_error;
    try {
      tk::InterpOptions options = gui_test::test_interp_options();
      options.tkdnd_optional = true;
      const tk::Interp probe(options);
      tkdnd_error = probe.tkdnd_error();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    GLIMMORA_NEEDS(failure.empty(), "Tk cannot start: " + failure);
    GLIMMORA_NEEDS(tkdnd_error.empty(), "tkdnd is not installed (" + tkdnd_error + ")");
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);
  const int result = RUN_ALL_TESTS();
  tk::finalize();
  return result;
}
