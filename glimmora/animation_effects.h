// The animated title and subtitle of the left panel, and the pulse that confirms a button's action.
#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/palette.h"
#include "tk/interp.h"

namespace glimmora {

class AnimationEffects {
 public:
  static constexpr const char* TITLE_TEXT = "Glimmora";
  static constexpr const char* SUBTITLE_TEXT = "made by Quenwick";
  static constexpr const char* GRADIENT_COLORS[] = {
      palette::SKY_PALE, palette::SKY_LIGHT, palette::SKY,     palette::SKY_DEEP,
      palette::SKY,      palette::SKY_LIGHT, palette::SKY_PALE};
  static constexpr const char* SUBTITLE_COLORS[] = {
      palette::GOLD, palette::GOLD_PALE, palette::GOLD_DEEP, palette::GOLD_PALE, palette::GOLD};
  static constexpr std::chrono::milliseconds GRADIENT_INTERVAL{150};
  static constexpr std::chrono::milliseconds SUBTITLE_INTERVAL{280};
  static constexpr std::chrono::milliseconds PULSE_INTERVAL{90};
  static constexpr const char* PULSE_STYLE = "Accent.TButton";

  explicit AnimationEffects(tk::Interp& root) : root(root) {}
  AnimationEffects(const AnimationEffects&) = delete;
  AnimationEffects& operator=(const AnimationEffects&) = delete;

  /*
   * create_gradient_title --
   *   Results: the path of a new frame in `parent` holding one label per letter of "Glimmora"
   *   (Helvetica 26 bold, packed side left).
   * Side effects:
   *   gradient_labels lists the letter labels; the title animation starts (once per object).
   */
  std::string create_gradient_title(std::string_view parent, std::string_view name = "title");

  /*
   * create_animated_subtitle --
   *   Results: the path of a new frame in `parent` holding one label per character of
   *   "made by Quenwick" (Helvetica 13 italic, palette::GOLD, packed side left).
   * Side effects:
   *   subtitle_labels lists the labels; the subtitle animation starts (once per object).
   */
  std::string create_animated_subtitle(std::string_view parent,
                                       std::string_view name = "subtitle_wave");

  // Start the animations; each runs its first tick at once and does nothing when started before.
  void start_gradient();
  void start_subtitle_wave();

  /*
   * success_pulse --
   *   Shows `widget` in the accent style for three steps of PULSE_INTERVAL, then gives it back the
   *   style it had (or PULSE_STYLE when it had none of its own).
   * Side effects:
   *   Sets the widget's -style now and from timers; several pulses may run at once.
   */
  void success_pulse(const std::string& widget);

  // One tick of each animation: recolours the labels, advances the step and re-arms the timer.
  // Called by the timers; public so that tests can step the animation deterministically.
  void _gradient_tick();
  void _subtitle_tick();

  tk::Interp& root;
  std::vector<std::string> gradient_labels;
  std::vector<std::string> subtitle_labels;
  int step = 0;
  bool running = false;
  int subtitle_step = 0;
  bool subtitle_running = false;

  // Success pulses still under way.
  [[nodiscard]] std::size_t pulses_running() const { return pulses_.size(); }

 private:
  struct Pulse {
    std::string widget;
    std::string recorded_style;
    int step = 0;
    tk::Timer timer;
  };
  void pulse_step(std::list<Pulse>::iterator pulse);
  // Recolours the non-blank labels with colours[(i + step) % count]; false when a label is gone.
  bool recolour(const std::vector<std::string>& labels, const char* const* colours, int count,
                int step);

  tk::Timer gradient_timer_;
  tk::Timer subtitle_timer_;
  std::list<Pulse> pulses_;
};

// A new AnimationEffects for the main window `root`.
[[nodiscard]] std::unique_ptr<AnimationEffects> init_animations(tk::Interp& root);

}  // namespace glimmora
