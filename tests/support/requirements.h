// What a test needs from outside the program: an X display, Xvfb and the X tools, tkdnd, root.
// Where one is missing, as in a distribution's package build, the test is skipped and says why.
// scripts/test sets GLIMMORA_REQUIRE_ALL=1: there every test must run, and a missing need fails
// the test instead, so that a full run never passes by skipping.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace glimmora::fixtures {

// The exit status of a test program that ran nothing because what it needs is missing (CTest's
// SKIP_RETURN_CODE for it; 77 as in Automake).
inline constexpr int SKIP_EXIT_CODE = 77;

// Whether the environment asks for every test to run (GLIMMORA_REQUIRE_ALL set, and not "0").
inline bool require_all() {
  const char* value = std::getenv("GLIMMORA_REQUIRE_ALL");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// Whether `program` names an executable file in a folder of PATH.
inline bool program_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      const std::string candidate = std::string(dir) + "/" + std::string(program);
      if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) {
        return true;
      }
    }
    if (colon == std::string_view::npos) {
      return false;
    }
    rest.remove_prefix(colon + 1);
  }
}

// Whether tkdnd is installed where Tcl finds it on Debian (/usr/lib is on Tcl's auto_path).
inline bool tkdnd_installed() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", ec)) {
    if (entry.path().filename().string().starts_with("tkdnd") &&
        std::filesystem::exists(entry.path() / "pkgIndex.tcl", ec)) {
      return true;
    }
  }
  return false;
}

}  // namespace glimmora::fixtures

// Skips the test (or, under GLIMMORA_REQUIRE_ALL, fails it) unless `condition` holds; `reason`
// says what is missing. Use in a test body or a fixture's SetUp.
#define GLIMMORA_NEEDS(condition, reason)                                        \
  do {                                                                           \
    if (!(condition)) {                                                          \
      if (::glimmora::fixtures::require_all()) {                                 \
        GTEST_FAIL() << "needed, and GLIMMORA_REQUIRE_ALL is set: " << (reason); \
      } else {                                                                   \
        GTEST_SKIP() << "skipped: " << (reason);                                 \
      }                                                                          \
    }                                                                            \
  } while (false)

// Root, which the test gives up for the unprivileged user to check a permission failure.
#define GLIMMORA_NEEDS_ROOT() \
  GLIMMORA_NEEDS(::geteuid() == 0, "needs root, to drop privileges to the user nobody")

// A private X server and the tools that drive it (end-to-end tests).
#define GLIMMORA_NEEDS_X_TOOLS()                                                              \
  do {                                                                                        \
    GLIMMORA_NEEDS(::glimmora::fixtures::program_on_path("Xvfb"),                             \
                   "Xvfb is not installed (package xvfb)");                                   \
    for (const char* tool_ : {"xdotool", "xprop"}) {                                          \
      GLIMMORA_NEEDS(::glimmora::fixtures::program_on_path(tool_),                            \
                     std::string(tool_) + " is not installed (packages xdotool, x11-utils)"); \
    }                                                                                         \
  } while (false)
