// glimmora-svg-render: draws one SVG document with librsvg and cairo, in a process of its own.
// The program starts it with limits on memory, CPU time and files already set (svg_child.cpp),
// so that a document that makes librsvg crash, panic or work without end ends this process
// only. The protocol is in svg_protocol.h.
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "glimmora/imaging/limits.h"
#include "glimmora/imaging/svg_protocol.h"

namespace {

using glimmora::imaging::MAX_PIXELS;
using glimmora::imaging::MAX_SVG_BYTES;
namespace protocol = glimmora::imaging::svg_protocol;
using protocol::SvgReply;
using protocol::SvgStatus;

// Exit statuses besides 0: the program only tells "answered" from "did not".
constexpr int kBadArguments = 2;
constexpr int kCannotWrite = 3;
constexpr int kCannotRead = 4;

// A tile of the rendering is at most this many bytes; cairo's surfaces are at most 32767 wide.
constexpr std::size_t kTileBytes = std::size_t{32} << 20;
constexpr int kTileSide = 8192;

bool write_all(const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void answer(SvgReply reply, std::string_view detail = {}) {
  detail = detail.substr(0, protocol::MAX_DETAIL);
  reply.detail_length = static_cast<std::uint32_t>(detail.size());
  if (!write_all(&reply, sizeof reply) || !write_all(detail.data(), detail.size())) {
    std::_Exit(kCannotWrite);
  }
  std::_Exit(0);
}

// The whole document from standard input; at most MAX_SVG_BYTES.
std::string read_document() {
  std::string text;
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      std::_Exit(kCannotRead);
    }
    if (n == 0) {
      return text;
    }
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > MAX_SVG_BYTES) {
      std::_Exit(kCannotRead);
    }
  }
}

// The canvas at scale 1 in CSS pixels (lengths in absolute units at 72 dpi), from the width and
// height the document declares, else from its viewBox; 0 x 0 when it has neither.
void natural_size(RsvgHandle* handle, double& width, double& height) {
  rsvg_handle_set_dpi(handle, 72.0);
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
    return;
  }
  gboolean has_viewbox = FALSE;
  RsvgRectangle viewbox{};
  rsvg_handle_get_intrinsic_dimensions(handle, nullptr, nullptr, nullptr, nullptr, &has_viewbox,
                                       &viewbox);
  width = has_viewbox ? viewbox.width : 0.0;
  height = has_viewbox ? viewbox.height : 0.0;
}

bool parse_int(const char* text, int& out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > INT32_MAX) {
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

// Cairo's premultiplied native-endian ARGB to RGBA with straight alpha.
void unpremultiply_row(const std::uint32_t* in, std::uint8_t* out, int width) {
  for (int x = 0; x < width; ++x, out += 4) {
    const std::uint32_t p = in[x];
    const std::uint32_t a = p >> 24;
    std::uint32_t rgb[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
    if (a != 0 && a != 255) {
      for (std::uint32_t& c : rgb) {
        c = std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
      }
    }
    out[0] = static_cast<std::uint8_t>(rgb[0]);
    out[1] = static_cast<std::uint8_t>(rgb[1]);
    out[2] = static_cast<std::uint8_t>(rgb[2]);
    out[3] = static_cast<std::uint8_t>(a);
  }
}

// Draws the part (left, top, width x height) of the canvas scaled by `scale` and writes it out,
// strip by strip, so that memory stays that of one strip whatever the size asked for.
void render(RsvgHandle* handle, SvgReply reply, double scale, int left, int top, int width,
            int height) {
  const RsvgRectangle viewport{0.0, 0.0, reply.natural_width * scale, reply.natural_height * scale};
  const int tile_width = std::min(width, kTileSide);
  const int strip_height = static_cast<int>(std::clamp<std::size_t>(
      kTileBytes / (static_cast<std::size_t>(width) * 4), 1, static_cast<std::size_t>(height)));
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(width) * strip_height * 4);
  reply.width = width;
  reply.height = height;
  bool header_written = false;
  for (int y0 = 0; y0 < height; y0 += strip_height) {
    const int rows = std::min(strip_height, height - y0);
    for (int x0 = 0; x0 < width; x0 += tile_width) {
      const int columns = std::min(tile_width, width - x0);
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, columns, rows);
      if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        reply.status = SvgStatus::failed;
        answer(reply, "cairo cannot make the drawing surface");
      }
      cairo_t* cr = cairo_create(surface);
      cairo_translate(cr, -(static_cast<double>(left) + x0), -(static_cast<double>(top) + y0));
      GError* error = nullptr;
      const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
      const cairo_status_t status = cairo_status(cr);
      cairo_destroy(cr);
      if (!drawn || status != CAIRO_STATUS_SUCCESS) {
        if (header_written) {
          std::_Exit(kCannotWrite);  // the program sees the rendering cut short
        }
        reply.status = SvgStatus::failed;
        answer(reply, error != nullptr ? error->message : cairo_status_to_string(status));
      }
      cairo_surface_flush(surface);
      const unsigned char* data = cairo_image_surface_get_data(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < rows; ++y) {
        unpremultiply_row(reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride),
                          strip.data() + (std::size_t(y) * width + x0) * 4, columns);
      }
      cairo_surface_destroy(surface);
    }
    if (!header_written) {
      if (!write_all(&reply, sizeof reply)) {
        std::_Exit(kCannotWrite);
      }
      header_written = true;
    }
    if (!write_all(strip.data(), std::size_t(width) * rows * 4)) {
      std::_Exit(kCannotWrite);
    }
  }
  std::_Exit(0);
}

// Library messages have no reader here: standard error is closed to them.
GLogWriterOutput drop_log(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

int main(int argc, char** argv) {
  // A crash here must leave no core file, whatever the system's core pattern.
  ::prctl(PR_SET_DUMPABLE, 0);
  // Each malloc arena reserves address space; the limit on it is for the drawing.
  ::mallopt(M_ARENA_MAX, 1);
  g_log_set_writer_func(drop_log, nullptr, nullptr);

  const std::string_view mode = argc > 1 ? argv[1] : "";
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  double scale = 0.0;
  if (mode == "render") {
    if (argc != 7 || !parse_int(argv[3], left) || !parse_int(argv[4], top) ||
        !parse_int(argv[5], width) || !parse_int(argv[6], height)) {
      return kBadArguments;
    }
    // The program writes the scale with std::to_chars, whatever its locale.
    const std::string_view scale_text = argv[2];
    const auto [end, ec] =
        std::from_chars(scale_text.data(), scale_text.data() + scale_text.size(), scale);
    if (ec != std::errc() || end != scale_text.data() + scale_text.size() ||
        !std::isfinite(scale) || scale <= 0.0 || width < 1 || height < 1 ||
        std::uint64_t(width) * std::uint64_t(height) > MAX_PIXELS) {
      return kBadArguments;
    }
  } else if (mode != "size" || argc != 2) {
    return kBadArguments;
  }

  const std::string text = read_document();
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
  SvgReply reply;
  if (handle == nullptr) {
    reply.status = SvgStatus::unreadable;
    answer(reply, error != nullptr ? error->message : "");
  }
  natural_size(handle, reply.natural_width, reply.natural_height);
  if (!(reply.natural_width > 0.0) || !(reply.natural_height > 0.0) ||
      !std::isfinite(reply.natural_width) || !std::isfinite(reply.natural_height)) {
    reply.status = SvgStatus::no_size;
    answer(reply);
  }
  if (mode == "size") {
    answer(reply);
  }
  render(handle, reply, scale, left, top, width, height);
}
