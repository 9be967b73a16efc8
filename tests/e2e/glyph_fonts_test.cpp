// The button texts use symbols that the default font lacks (📁 💾 ✨) or that only some fonts have
// (↻ ⇄ ⇅ ⟳): an installed font must provide each of them, or the buttons show empty boxes.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/run_process.h"

namespace glimmora {
namespace {

TEST(GlyphFonts, EverySymbolOfTheButtonTextsHasAFont) {
  const struct {
    const char* symbol;
    const char* codepoint;
  } symbols[] = {
      {"📁", "1f4c1"}, {"💾", "1f4be"}, {"✨", "2728"}, {"↻", "21bb"},
      {"⇄", "21c4"},  {"⇅", "21c5"},  {"⟳", "27f3"}, {"°", "b0"},
  };
  for (const auto& s : symbols) {
    const test::ProcessResult r =
        test::run_process({"fc-list", std::string(":charset=") + s.codepoint, "family"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(r.out.empty()) << "no installed font draws " << s.symbol;
  }
}

}  // namespace
}  // namespace glimmora
