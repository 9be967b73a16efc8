// Vector pictures: SVG documents held in memory and drawn by librsvg in a fenced process of their
// own (svg_child.h), each time at the size that is needed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "glimmora/imaging/image.h"
#include "glimmora/imaging/limits.h"

namespace glimmora::imaging {

// The longer side of the picture an SVG document is rendered to for the window and the pipeline
// to work on: well above the largest icon size most exports ask for, and quick to render.
inline constexpr int VECTOR_WORKING_SIDE = 2048;

// An SVG document in memory and the size of its canvas at scale 1 (CSS pixels). Rendered from
// memory, the document has no folder: librsvg then loads no file and no URL it refers to (only
// data: URLs inside it), so nothing outside the document is ever read.
struct VectorDocument {
  std::shared_ptr<const std::string> text;
  double width = 0.0;
  double height = 0.0;
};

// Whether `bytes` (the first bytes of a file, or all of it) begin like an SVG document: optional
// byte-order mark, blanks, an XML declaration, comments and a DOCTYPE, then an <svg> root element.
[[nodiscard]] bool looks_like_svg(std::string_view bytes);

// Whether `bytes` start with the gzip signature (an .svgz file).
[[nodiscard]] bool looks_like_gzip(std::string_view bytes);

// The document in `file` (plain or gzip-compressed) with its canvas size; none when the content
// is not an SVG document. Throws LoadError when it is one that cannot be used (too large, broken
// compression, a document librsvg refuses, one whose reading ends the renderer).
[[nodiscard]] std::optional<VectorDocument> read_vector_document(std::string file);

// The whole canvas rendered at `scale` (CSS pixels to pixels, any scale above 0), as 8-bit RGBA
// with its own alpha. Throws LoadError when the rendering would exceed MAX_PIXELS, librsvg fails
// or the drawing ends the renderer (SVG_UNSAFE_MESSAGE).
[[nodiscard]] Image render_vector(const VectorDocument& doc, double scale);

// The part `box` of the canvas rendered at `scale` (only that part is drawn); `box` is clamped to
// the rendered canvas, whose size is vector_rendered_size.
[[nodiscard]] Image render_vector(const VectorDocument& doc, double scale, const Box& box);

// The size of the canvas rendered at `scale` (computed: nothing is drawn).
[[nodiscard]] Size vector_rendered_size(const VectorDocument& doc, double scale);

// The scale at which the longer side of the canvas becomes `side` pixels.
[[nodiscard]] double scale_for_side(const VectorDocument& doc, int side);

// The rendering the window and the pipeline work on: its longer side is VECTOR_WORKING_SIDE.
[[nodiscard]] Image render_working_picture(const VectorDocument& doc);

}  // namespace glimmora::imaging
