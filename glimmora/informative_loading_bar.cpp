#include "glimmora/informative_loading_bar.h"

#include "glimmora/UIstyle.h"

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
  interp_.call("pack", progress);
  interp_.call("ttk::label", label, "-text", "", "-foreground", palette::TEXT_SECONDARY);
  interp_.call("pack", label);
}

void InformativeLoadingBar::show(std::string_view message) {
  interp_.call(label, "configure", "-text", message);
  if (!timer_.active()) {
    timer_ = interp_.after(STEP_INTERVAL, [this] { step(); });
  }
  interp_.call("pack", frame, "-fill", "x", "-pady", 10);
  active = true;
}

void InformativeLoadingBar::hide() {
  if (!active) {
    return;
  }
  timer_.cancel();
  interp_.call(progress, "stop");
  interp_.call("pack", "forget", frame);
  active = false;
}

void InformativeLoadingBar::step() {
  interp_.call(progress, "step");
  timer_ = interp_.after(STEP_INTERVAL, [this] { step(); });
}

}  // namespace glimmora
