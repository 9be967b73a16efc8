// The status line's one owner: passing messages (a load, the region under the pointer) cover what
// the line says and give it back when they end, unless something was said since.
#include <string>
#include <vector>

#include "glimmora/status_line.h"
#include "tests/gui/harness.h"

namespace {

using glimmora::StatusLine;
using gui_test::TkTest;
using Passer = StatusLine::Passer;

// Adds nothing to the base fixture, which supplies the interpreter that the Tcl variable needs.
class StatusLineTest : public TkTest {};

// One action and the text expected after it. `who` counts only for pass and come_back, and `text`
// is ignored by come_back.
struct Step {
  enum Kind { set, pass, come_back, write } kind;  // write: straight into the variable
  Passer who;
  const char* text;
  const char* shown;  // the line after the step
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

TEST_F(StatusLineTest, PassingMessagesComeBackToWhatTheyCovered) {
  // In the fourth scenario the load covers "Ready" and the hover covers the load. The load ends
  // while hidden, so the line keeps "Click to keep", and when the hover ends it must show "Ready",
  // not the finished load's text. In the first, the second hover message replaces the first, yet
  // the return still goes to "Ready".
  const Scenario scenarios[] = {
      {"a hover comes and goes",
       {{Step::pass, Passer::hover, "Click to keep", "Click to keep"},
        {Step::pass, Passer::hover, "Click to remove", "Click to remove"},
        {Step::come_back, Passer::hover, "", "Ready"}}},
      {"a steady message during the hover stays",
       {{Step::pass, Passer::hover, "Click to keep", "Click to keep"},
        {Step::set, Passer::hover, "Icon ready", "Icon ready"},
        {Step::come_back, Passer::hover, "", "Icon ready"},
        {Step::pass, Passer::hover, "Click to keep", "Click to keep"},
        {Step::come_back, Passer::hover, "", "Icon ready"}}},
      {"a write that bypasses the owner stays too",
       {{Step::pass, Passer::load, "Loading image...", "Loading image..."},
        {Step::write, Passer::load, "Dropped report", "Dropped report"},
        {Step::come_back, Passer::load, "", "Dropped report"}}},
      {"a hover over a load, the load failing first",
       {{Step::pass, Passer::load, "Loading image...", "Loading image..."},
        {Step::pass, Passer::hover, "Click to keep", "Click to keep"},
        {Step::come_back, Passer::load, "", "Click to keep"},
        {Step::come_back, Passer::hover, "", "Ready"}}},
      {"a hover over a load, the hover leaving first",
       {{Step::pass, Passer::load, "Loading image...", "Loading image..."},
        {Step::pass, Passer::hover, "Click to keep", "Click to keep"},
        {Step::come_back, Passer::hover, "", "Loading image..."},
        {Step::come_back, Passer::load, "", "Ready"}}},
      {"ending what never passed changes nothing",
       {{Step::come_back, Passer::hover, "", "Ready"},
        {Step::pass, Passer::load, "Loading image...", "Loading image..."},
        {Step::come_back, Passer::hover, "", "Loading image..."}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // Each scenario gets a new variable and owner, so no covered text carries over. The variable
    // comes first because the owner is built on it and must not outlive it.
    tk::StringVar var(interp(), "", "Ready");
    StatusLine line(var);
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      switch (step.kind) {
        case Step::set:
          line.set(step.text);
          break;
        case Step::pass:
          line.pass(step.who, step.text);
          break;
        case Step::come_back:
          line.come_back(step.who);
          break;
        // Changes the variable without calling the owner, so a later come_back has to notice that
        // the text is no longer the one it passed.
        case Step::write:
          var.set(step.text);
          break;
      }
      // The variable and the owner's own answer must agree after each step, even after a write
      // that went past the owner. The step index tells apart steps with equal text.
      EXPECT_EQ(var.get(), step.shown) << "after step " << i;
      EXPECT_EQ(line.text(), step.shown) << "after step " << i;
    }
  }
}

}  // namespace
