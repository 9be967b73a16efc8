/*
 * Animates rows of single-letter labels and briefly restyles widgets, driven by Tk timers.
 * letter_row fills the label list that the matching tick reads; each tick recolours its row, moves
 * the step on and arms the next timer. A tick that finds no labels, or a destroyed one, arms
 * nothing, which ends the animation. Pulses run beside this, each with its own list entry and
 * timer.
 */
#include "glimmora/animation_effects.h"

#include <iterator>

#include "glimmora/UIstyle.h"
#include "tk/obj.h"

namespace glimmora {

namespace {

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// One label per character (UTF-8 sequence) of `text`, packed side left into a new frame.
std::string letter_row(tk::Interp& interp, std::string_view parent, std::string_view name,
                       std::string_view text, const tk::Obj& font, const char* foreground,
                       std::vector<std::string>& labels) {
  const std::string frame = child_path(parent, name);
  interp.call("ttk::frame", frame);
  labels.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 1;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so a two-byte letter such as "é"
    // stays whole in one label.
    while (i + length < text.size() &&
           (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) {
      ++length;
    }
    const std::string label = child_path(frame, "l" + std::to_string(labels.size()));
    interp.call("ttk::label", label, "-text", text.substr(i, length), "-font", font);
    if (foreground != nullptr) {
      interp.call(label, "configure", "-foreground", foreground);
    }
    interp.call("pack", label, "-side", "left");
    labels.push_back(label);
    i += length;
  }
  return frame;
}

}  // namespace

std::unique_ptr<AnimationEffects> init_animations(tk::Interp& root) {
  return std::make_unique<AnimationEffects>(root);
}

std::string AnimationEffects::create_gradient_title(std::string_view parent,
                                                    std::string_view name) {
  const std::string frame =
      letter_row(root, parent, name, TITLE_TEXT, tk::make_list("Helvetica", 26, "bold"), nullptr,
                 gradient_labels);
  start_gradient();
  return frame;
}

std::string AnimationEffects::create_animated_subtitle(std::string_view parent,
                                                       std::string_view name) {
  const std::string frame =
      letter_row(root, parent, name, SUBTITLE_TEXT, tk::make_list("Helvetica", 13, "italic"),
                 palette::GOLD, subtitle_labels);
  start_subtitle_wave();
  return frame;
}

void AnimationEffects::start_gradient() {
  if (running) {
    return;
  }
  running = true;
  _gradient_tick();
}

void AnimationEffects::start_subtitle_wave() {
  if (subtitle_running) {
    return;
  }
  subtitle_running = true;
  subtitle_step = 0;
  _subtitle_tick();
}

bool AnimationEffects::recolour(const std::vector<std::string>& labels, const char* const* colours,
                                int count, int at_step) {
  try {
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // A skipped blank still uses up its index, so the wave crosses the gap between words at an
      // even pace.
      if (is_blank(root.call(labels[i], "cget", "-text").str())) {
        continue;
      }
      // Letter 5 at step 4 of the seven blues takes index 9 % 7 = 2, SKY. One step later it takes
      // index 3, so the colours travel towards the first letter.
      root.call(labels[i], "configure", "-foreground",
                colours[(static_cast<int>(i) + at_step) % count]);
    }
  } catch (const tk::TclError&) {
    return false;  // the labels are gone with their window: the animation ends
  }
  return true;
}

void AnimationEffects::_gradient_tick() {
  if (gradient_labels.empty() || !recolour(gradient_labels, GRADIENT_COLORS,
                                           static_cast<int>(std::size(GRADIENT_COLORS)), step)) {
    return;
  }
  // 14 is a multiple of the seven colours, so the wrap from 13 to 0 takes the first letter from
  // index 6 to 0 without a jump. The subtitle's 15 suits its five golds in the same way.
  step = (step + 1) % 14;
  gradient_timer_ = root.after(GRADIENT_INTERVAL, [this] { _gradient_tick(); });
}

void AnimationEffects::_subtitle_tick() {
  if (subtitle_labels.empty() ||
      !recolour(subtitle_labels, SUBTITLE_COLORS, static_cast<int>(std::size(SUBTITLE_COLORS)),
                subtitle_step)) {
    return;
  }
  subtitle_step = (subtitle_step + 1) % 15;
  subtitle_timer_ = root.after(SUBTITLE_INTERVAL, [this] { _subtitle_tick(); });
}

void AnimationEffects::success_pulse(const std::string& widget) {
  std::string recorded = root.call(widget, "cget", "-style").str();
  if (recorded.empty()) {
    recorded = PULSE_STYLE;
  }
  // The timer callback holds an iterator to this entry; a list keeps it valid while other pulses
  // come and go.
  pulses_.push_back(Pulse{widget, std::move(recorded), 0, {}});
  pulse_step(std::prev(pulses_.end()));
}

void AnimationEffects::pulse_step(std::list<Pulse>::iterator pulse) {
  // Calls at steps 0, 1 and 2 arm a timer; the fourth call, about 270 ms after the first, restores
  // the style.
  const bool last = pulse->step >= 3;
  // Copied out first, because the erase below destroys the Pulse that holds these strings.
  const std::string widget = pulse->widget;
  const std::string next_style = last ? pulse->recorded_style : PULSE_STYLE;
  if (last) {
    // Its Timer is the one running this callback; Timer allows that.
    pulses_.erase(pulse);
  } else {
    ++pulse->step;
    pulse->timer = root.after(PULSE_INTERVAL, [this, pulse] { pulse_step(pulse); });
  }
  try {
    root.call(widget, "configure", "-style", next_style);
  } catch (const tk::TclError&) {
    // On the last step the entry is already erased, and the iterator must not be used again.
    if (!last) {
      pulses_.erase(pulse);  // the widget is gone: nothing left to pulse
    }
  }
}

}  // namespace glimmora
