/*
 * Shows a progress bar with a message and moves it by a timer that renews itself. show starts the
 * chain of steps, each step arms the next, and hide cancels the pending one. The stored master
 * decides whether the frame is placed or packed, and show and hide must agree on it.
 */
#include "glimmora/informative_loading_bar.h"

#include "glimmora/UIstyle.h"
#include "tk/obj.h"

namespace glimmora {

std::unique_ptr<InformativeLoadingBar> create_loading_bar(tk::Interp& interp,
                                                          std::string_view parent) {
  return std::make_unique<InformativeLoadingBar>(interp, parent);
}

InformativeLoadingBar::InformativeLoadingBar(tk::Interp& interp, std::string_view parent,
                                             std::string_view name)
    : frame(child_path(parent, name)),
      progress(child_path(frame, "progress")),
      label(child_path(frame, "label")),
      interp_(interp) {
  interp_.call("ttk::frame", frame);
  interp_.call("ttk::progressbar", progress, "-mode", "indeterminate", "-length", 300);
  interp_.call("ttk::label", label, "-text", "", "-foreground", palette::TEXT_SECONDARY);
  // One row, the bar at the right and its message left of it: the bar keeps its place whatever
  // the message's length.
  interp_.call("pack", progress, "-side", "right");
  interp_.call("pack", label, "-side", "right", "-padx", tk::make_list(0, 8));
}

void InformativeLoadingBar::place_over(std::string_view master) {
  // Set this while the bar is hidden: hide picks "pack forget" or "place forget" from the current
  // master, and the wrong one leaves the frame on screen.
  master_ = std::string(master);
}

void InformativeLoadingBar::show(std::string_view message) {
  interp_.call(label, "configure", "-text", message);
  // A repeated show changes only the message and leaves the running chain of steps alone.
  if (!timer_.active()) {
    timer_ = interp_.after(STEP_INTERVAL, [this] { step(); });
  }
  if (master_.empty()) {
    interp_.call("pack", frame, "-fill", "x", "-pady", 10);
  } else {
    interp_.call("place", frame, "-in", master_, "-relx", 1.0, "-y", 0, "-anchor", "ne");
    // Tk stacks siblings in creation order, so widgets made after the frame would otherwise cover
    // it.
    interp_.call("raise", frame);
  }
  active = true;
}

void InformativeLoadingBar::hide() {
  if (!active) {
    return;
  }
  timer_.cancel();
  interp_.call(progress, "stop");
  interp_.call(master_.empty() ? "pack" : "place", "forget", frame);
  active = false;
}

void InformativeLoadingBar::step() {
  interp_.call(progress, "step");
  timer_ = interp_.after(STEP_INTERVAL, [this] { step(); });
}

}  // namespace glimmora
