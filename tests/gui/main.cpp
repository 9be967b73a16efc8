// Entry point of the in-process GUI tests: they need a real X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tk/interp.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* display = std::getenv("DISPLAY");
  if (!GTEST_FLAG_GET(list_tests) && (display == nullptr || *display == '\0')) {
    std::fprintf(stderr,
                 "gui_tests: DISPLAY is not set. Start an X server first, for example\n"
                 "  Xvfb :42 -screen 0 1280x1024x24 -nolisten tcp &  DISPLAY=:42 gui_tests\n");
    return 2;
  }
  const int result = RUN_ALL_TESTS();
  tk::finalize();
  return result;
}
