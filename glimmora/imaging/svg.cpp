#include "glimmora/imaging/svg.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "glimmora/imaging/error.h"
#include "glimmora/imaging/limits.h"
#include "glimmora/imaging/svg_child.h"

namespace glimmora::imaging {

namespace {

// A rendered canvas side beyond this is refused before anything is drawn (it would not fit an
// int, and no part of it could be opened whole).
constexpr double MAX_CANVAS_SIDE = 1 << 30;

[[noreturn]] void refuse(const std::string& why) {
  throw LoadError("", why);
}

bool starts_with_at(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the markup that starts at `at` with `open` ends (just past `close`); npos when it does
// not end within `text`.
std::size_t past(std::string_view text, std::size_t at, std::string_view close) {
  const std::size_t end = text.find(close, at);
  return end == std::string_view::npos ? end : end + close.size();
}

// Just past a DOCTYPE declaration, whose internal subset in [...] may hold '>' characters.
std::size_t past_doctype(std::string_view text, std::size_t at) {
  int brackets = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] == '[') {
      ++brackets;
    } else if (text[i] == ']') {
      --brackets;
    } else if (text[i] == '>' && brackets <= 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Takes off the gzip layer of an .svgz file; refuses a document that would be longer than
// MAX_SVG_BYTES (a small file can inflate without end).
std::string inflate_gzip(std::string_view packed) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    throw std::runtime_error("zlib could not start");
  }
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  char chunk[64 * 1024];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    const int rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
    if (out.size() > MAX_SVG_BYTES) {
      refuse("The compressed SVG document is too large: it unpacks to more than 10 MB.");
    }
    if (rc == Z_STREAM_END) {
      return out;
    }
    if (rc != Z_OK) {
      refuse("The compressed SVG file is damaged or incomplete.");
    }
  }
}

}  // namespace

bool looks_like_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

bool looks_like_svg(std::string_view bytes) {
  std::size_t at = starts_with_at(bytes, 0, "\xef\xbb\xbf") ? 3 : 0;
  while (at < bytes.size()) {
    if (is_blank(bytes[at])) {
      ++at;
    } else if (starts_with_at(bytes, at, "<?")) {
      at = past(bytes, at, "?>");
    } else if (starts_with_at(bytes, at, "<!--")) {
      at = past(bytes, at + 4, "-->");
    } else if (starts_with_at(bytes, at, "<!DOCTYPE")) {
      at = past_doctype(bytes, at);
    } else if (bytes[at] == '<') {
      // The root element: <svg ...> or a prefixed <x:svg ...>.
      std::size_t name_end = at + 1;
      while (name_end < bytes.size() && !is_blank(bytes[name_end]) && bytes[name_end] != '>' &&
             bytes[name_end] != '/') {
        ++name_end;
      }
      const std::string_view name = bytes.substr(at + 1, name_end - at - 1);
      const std::size_t colon = name.rfind(':');
      return (colon == std::string_view::npos ? name : name.substr(colon + 1)) == "svg";
    } else {
      return false;
    }
  }
  return false;
}

std::optional<VectorDocument> read_vector_document(std::string file) {
  if (looks_like_gzip(file)) {
    std::string text = inflate_gzip(file);
    if (!looks_like_svg(text)) {
      return std::nullopt;
    }
    file = std::move(text);
  } else if (!looks_like_svg(file)) {
    return std::nullopt;
  }
  if (file.size() > MAX_SVG_BYTES) {
    refuse("The SVG document is too large: it is longer than 10 MB.");
  }
  VectorDocument doc{std::make_shared<const std::string>(std::move(file)), 0.0, 0.0};
  const VectorCanvas canvas = measure_svg_in_child(*doc.text);
  doc.width = canvas.width;
  doc.height = canvas.height;
  if (!(doc.width >= 1) || !(doc.height >= 1)) {
    refuse("The SVG document has no size.");
  }
  return doc;
}

double scale_for_side(const VectorDocument& doc, int side) {
  return side / std::max(doc.width, doc.height);
}

Image render_vector(const VectorDocument& doc, double scale) {
  const Size size = vector_rendered_size(doc, scale);
  return render_vector(doc, scale, Box{0, 0, size.width, size.height});
}

Size vector_rendered_size(const VectorDocument& doc, double scale) {
  const double width = std::round(doc.width * scale);
  const double height = std::round(doc.height * scale);
  // Only the part of the canvas that is asked for is ever drawn, but its size must be a number.
  if (!(width < MAX_CANVAS_SIDE) || !(height < MAX_CANVAS_SIDE)) {
    refuse(
        "The SVG document would be rendered larger than the 178,956,970 pixels that can be "
        "opened.");
  }
  return Size{std::max(1, static_cast<int>(width)), std::max(1, static_cast<int>(height))};
}

Image render_vector(const VectorDocument& doc, double scale, const Box& wanted) {
  const Size canvas = vector_rendered_size(doc, scale);
  const Box box{std::clamp(wanted.left, 0, canvas.width), std::clamp(wanted.top, 0, canvas.height),
                std::clamp(wanted.right, 0, canvas.width),
                std::clamp(wanted.bottom, 0, canvas.height)};
  if (box.empty()) {
    throw std::invalid_argument("The part of the SVG canvas to render is empty.");
  }
  if (static_cast<std::uint64_t>(box.width()) * box.height() > MAX_PIXELS) {
    refuse(
        "The SVG document would be rendered larger than the 178,956,970 pixels that can be "
        "opened.");
  }
  return render_svg_in_child(*doc.text, scale, box);
}

Image render_working_picture(const VectorDocument& doc) {
  return render_vector(doc, scale_for_side(doc, VECTOR_WORKING_SIDE));
}

}  // namespace glimmora::imaging
