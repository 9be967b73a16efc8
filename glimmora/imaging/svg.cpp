#include "glimmora/imaging/svg.h"

#include <zlib.h>
#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/error.h"

namespace glimmora::imaging {

namespace {

using vips::VImage;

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

struct BlobRef {
  VipsBlob* blob;
  ~BlobRef() { vips_area_unref(VIPS_AREA(blob)); }
};

// The document loaded (header only) at `scale`. The blob does not own the text: the caller keeps
// the document alive for as long as the image is used.
VImage load(const std::string& text, double scale) {
  VipsBlob* blob = vips_blob_new(nullptr, text.data(), text.size());
  const BlobRef ref{blob};
  try {
    return VImage::svgload_buffer(blob,
                                  VImage::option()->set("scale", scale)->set("unlimited", false));
  } catch (const vips::VError& e) {
    refuse(with_detail("The SVG document cannot be read", take_vips_error_text(e.what())));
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
  const VImage header = load(*doc.text, 1.0);
  doc.width = header.width();
  doc.height = header.height();
  if (doc.width < 1 || doc.height < 1) {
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
  const VImage header = load(*doc.text, scale);
  return Size{header.width(), header.height()};
}

Image render_vector(const VectorDocument& doc, double scale, const Box& wanted) {
  VImage img = load(*doc.text, scale);
  const Box box{std::clamp(wanted.left, 0, img.width()), std::clamp(wanted.top, 0, img.height()),
                std::clamp(wanted.right, 0, img.width()),
                std::clamp(wanted.bottom, 0, img.height())};
  if (box.empty()) {
    throw std::invalid_argument("The part of the SVG canvas to render is empty.");
  }
  if (static_cast<std::uint64_t>(box.width()) * box.height() > MAX_PIXELS) {
    refuse(
        "The SVG document would be rendered larger than the 178,956,970 pixels that can be "
        "opened.");
  }
  if (box.width() != img.width() || box.height() != img.height()) {
    img = img.crop(box.left, box.top, box.width(), box.height());
  }
  const std::string errors_before = vips_error_buffer();
  std::size_t size = 0;
  void* data = nullptr;
  try {
    if (img.bands() != 4 || img.format() != VIPS_FORMAT_UCHAR) {
      img = img.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR);
      if (!img.has_alpha()) {
        img = img.bandjoin_const({255});
      }
    }
    data = img.write_to_memory(&size);
  } catch (const vips::VError& e) {
    refuse(with_detail("The SVG document cannot be rendered", take_vips_error_text(e.what())));
  }
  std::shared_ptr<const std::uint8_t[]> pixels(
      static_cast<const std::uint8_t*>(data),
      [](const std::uint8_t* p) { g_free(const_cast<std::uint8_t*>(p)); });
  if (size != static_cast<std::size_t>(img.width()) * img.height() * 4) {
    throw std::logic_error("libvips rendered an unexpected number of bytes");
  }
  const std::string errors_after = vips_error_buffer();
  if (errors_after.size() > errors_before.size()) {
    refuse(with_detail("The SVG document cannot be rendered",
                       take_vips_error_text(errors_after.substr(errors_before.size()))));
  }
  return Image(img.width(), img.height(), std::move(pixels));
}

Image render_working_picture(const VectorDocument& doc) {
  return render_vector(doc, scale_for_side(doc, VECTOR_WORKING_SIDE));
}

}  // namespace glimmora::imaging
