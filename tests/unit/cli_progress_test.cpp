// The progress line's text: the bar, the counts, the percentage, the time left and the name, cut
// to the terminal's width.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace glimmora::cli {
namespace {

TEST(CliProgress, LineShowsCountPercentageAndTimeLeft) {
  const struct Case {
    Progress progress;
    std::size_t width;
    std::string line;
  } cases[] = {
      {{0, 4, 0.2, "a.png", false}, 80, "[>                   ] 0/4   0 %  a.png"},
      // Two of four done in 10 s: 10 s for the two left.
      {{2, 4, 10.0, "c.png", false}, 80, "[==========>         ] 2/4  50 %  10 s left  c.png"},
      {{1, 3, 100.0, "b.png", false},
       80,
       "[======>             ] 1/3  33 %  3 min 20 s left  b.png"},
      {{1, 1000, 9.0, "", false}, 80, "[>                   ] 1/1000   0 %  2 h 29 min left"},
      {{4, 4, 12.0, "d.png", false}, 80, "[====================] 4/4 100 %  d.png"},
      // A long name is cut so that the line leaves the last column free.
      {{2, 4, 10.0, "a-rather-long-picture-name.png", false},
       60,
       "[==========>         ] 2/4  50 %  10 s left  a-rather-lo..."},
      {{2, 4, 10.0, "ééééééééééééé.png", false},
       54,
       "[==========>         ] 2/4  50 %  10 s left  éé..."},
      {{2, 4, 10.0, "a.png", false}, 20, "[==========>       "},
      // One picture: its steps.
      {{0, 3, 0.04, "reading the picture", true},
       80,
       "[>                   ] step 1 of 3, 0.0 s: reading the picture"},
      {{2, 3, 4.14, "writing", true}, 80, "[=============>      ] step 3 of 3, 4.1 s: writing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line = progress_text(c.progress, c.width);
    EXPECT_EQ(line, c.line);
    EXPECT_LT(line.size(), c.width);
  }
}

TEST(CliProgress, DurationsInSecondsMinutesOrHours) {
  const std::pair<double, std::string> cases[] = {
      {0, "0 s"},          {-3, "0 s"},          {59.4, "59 s"},       {59.6, "1 min 00 s"},
      {125, "2 min 05 s"}, {3600, "1 h 00 min"}, {7620, "2 h 07 min"},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(duration_text(seconds), text) << seconds;
  }
}

}  // namespace
}  // namespace glimmora::cli
