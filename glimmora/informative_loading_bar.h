// The loading bar shown while an icon is being made: a moving indeterminate bar with a message.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "tk/interp.h"

namespace glimmora {

class InformativeLoadingBar {
 public:
  static constexpr std::chrono::milliseconds STEP_INTERVAL{12};

  /*
   * InformativeLoadingBar --
   *   Creates `frame` (`parent`.`name`, not shown), the indeterminate `progress` bar (300 px)
   *   and, left of it, the message `label` (foreground #a0a0cc).
   */
  InformativeLoadingBar(tk::Interp& interp, std::string_view parent,
                        std::string_view name = "loading");
  InformativeLoadingBar(const InformativeLoadingBar&) = delete;
  InformativeLoadingBar& operator=(const InformativeLoadingBar&) = delete;

  // From now on the bar shows over the top right corner of `master` (placed, not packed): it
  // comes and goes without moving any other widget.
  void place_over(std::string_view master);

  /*
   * show --
   *   Side effects: the label shows `message`; the bar steps every STEP_INTERVAL; the frame is
   *   placed over its master's top right corner (without one: packed with -fill x -pady 10);
   *   `active` becomes true.
   */
  void show(std::string_view message = "Processing...");

  /*
   * hide --
   *   Side effects: only when active: stops the bar, takes the frame away, clears `active`.
   */
  void hide();

  std::string frame;
  std::string progress;
  std::string label;
  bool active = false;

 private:
  void step();

  tk::Interp& interp_;
  tk::Timer timer_;
  std::string master_;
};

// A new loading bar whose frame is a child of `parent`.
[[nodiscard]] std::unique_ptr<InformativeLoadingBar> create_loading_bar(tk::Interp& interp,
                                                                        std::string_view parent);

}  // namespace glimmora
