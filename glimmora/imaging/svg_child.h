// SVG documents are drawn by a process of their own, glimmora-svg-render, fenced by limits on
// address space, CPU time, wall-clock time and files: what a document makes librsvg do (crash,
// panic, work or allocate without end) ends that process, never the program. The renderer is
// found beside the running program, else where the installation puts it.
#pragma once

#include <string>
#include <string_view>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// What a fenced renderer may use.
struct SvgFence {
  unsigned long address_space_bytes = 1UL << 30;
  unsigned long cpu_seconds = 4;  // then SIGXCPU; SIGKILL a second later
  // Then the program kills it: a stall that uses no CPU. Generous, since on a busy machine a
  // drawing well within its CPU time can take many times as long.
  int wall_milliseconds = 30000;
  unsigned long open_files = 64;
};

// The limits every rendering runs under.
inline constexpr SvgFence SVG_FENCE{};

// The report of a document whose drawing ended the renderer (a crash, a limit, no answer).
inline constexpr char SVG_UNSAFE_MESSAGE[] = "This SVG cannot be drawn safely.";

// The document's canvas at scale 1, in CSS pixels. Throws LoadError when librsvg refuses the
// document or it declares no size, or when the renderer fails.
struct VectorCanvas {
  double width = 0.0;
  double height = 0.0;
};
[[nodiscard]] VectorCanvas measure_svg_in_child(std::string_view text);

// The part `box` (non-empty, within the canvas, at most MAX_PIXELS) of the canvas scaled by
// `scale`, drawn by the renderer. Throws LoadError.
[[nodiscard]] Image render_svg_in_child(std::string_view text, double scale, const Box& box);

// Makes every later rendering use the renderer at `path` instead of the one found beside the
// program: for programs that do not sit beside it, such as the test programs of a build.
void use_svg_renderer(std::string path);

}  // namespace glimmora::imaging
