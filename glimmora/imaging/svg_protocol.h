// What the program and its SVG renderer process (glimmora-svg-render) say to each other. The
// renderer reads the document on standard input and is told what to do by its arguments:
//   glimmora-svg-render size
//   glimmora-svg-render render SCALE LEFT TOP WIDTH HEIGHT
// It answers on standard output with a SvgReply, then `detail_length` bytes of text (why the
// document cannot be read), then for a render WIDTH x HEIGHT pixels of 8-bit RGBA, rows top to
// bottom, alpha not premultiplied. Both sides are built from the same sources, so the header is
// written as it lies in memory.
#pragma once

#include <cstdint>

namespace glimmora::imaging::svg_protocol {

inline constexpr char RENDERER_NAME[] = "glimmora-svg-render";
inline constexpr std::uint32_t MAGIC = 0x47535652;  // "GSVR"

enum class SvgStatus : std::uint32_t {
  ok = 0,
  unreadable = 1,  // librsvg refuses the document: detail says why
  no_size = 2,     // the document declares no usable size
  failed = 3,      // the drawing failed (in practice: no memory left under the fence)
};

struct SvgReply {
  std::uint32_t magic = MAGIC;
  SvgStatus status = SvgStatus::ok;
  // The canvas at scale 1, in CSS pixels.
  double natural_width = 0.0;
  double natural_height = 0.0;
  // The pixels that follow (0 x 0 for a size).
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t detail_length = 0;
  std::uint32_t reserved = 0;
};

// Detail text longer than this is cut by the renderer.
inline constexpr std::uint32_t MAX_DETAIL = 1024;

}  // namespace glimmora::imaging::svg_protocol
