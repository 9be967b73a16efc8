#include "glimmora/imaging/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <vips/vips8>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace glimmora::imaging {

namespace {

using vips::VImage;

// The path is added by decode_file, the one way out of this file.
[[noreturn]] void refuse(const std::string& why) {
  throw LoadError("", why);
}

std::string errno_text(int err) {
  switch (err) {
    case ENOENT:
      return "There is no such file.";
    case ENOTDIR:
      return "A part of the path is not a folder.";
    case EACCES:
    case EPERM:
      return "The file cannot be read: permission denied.";
    case ELOOP:
      return "The path is a symbolic link that loops back on itself.";
    case ENAMETOOLONG:
      return "The path is too long.";
    default:
      return "The file cannot be opened: " + std::generic_category().message(err) + ".";
  }
}

// Refuses anything but a regular file: a folder cannot be decoded, a named pipe blocks the
// reader and a device such as /dev/zero never ends.
void require_regular_file(const struct stat& st) {
  if (S_ISREG(st.st_mode)) {
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    refuse("This is a folder, not an image file.");
  }
  if (S_ISFIFO(st.st_mode)) {
    refuse("This is a named pipe, not an image file.");
  }
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    refuse("This is a device, not an image file.");
  }
  if (S_ISSOCK(st.st_mode)) {
    refuse("This is a socket, not an image file.");
  }
  refuse("This is not a regular file.");
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// libvips' own warnings (a damaged PNG chunk, a short read) are logged through GLib, which would
// print them on standard error. They are collected here instead, while a decode runs, and become
// the detail of its report when the failure itself says nothing more; otherwise they are dropped.
std::mutex warnings_mutex;
std::string collected_warnings;

void collect_library_warning(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  const std::lock_guard lock(warnings_mutex);
  if (message == nullptr || collected_warnings.size() > 4096) {
    return;
  }
  if (!collected_warnings.empty()) {
    collected_warnings += "; ";
  }
  collected_warnings += take_vips_error_text(message);
}

// Every other library message (GLib, GIO, Pango, whatever a loader pulls in) ends here rather than
// on standard error, where it would mean nothing to the user: warnings are collected as above,
// the rest dropped.
GLogWriterOutput route_library_log(GLogLevelFlags level, const GLogField* fields, gsize n_fields,
                                   gpointer) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
    for (gsize i = 0; i < n_fields; ++i) {
      if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].length < 0) {
        collect_library_warning(nullptr, level, static_cast<const gchar*>(fields[i].value),
                                nullptr);
      }
    }
  }
  return G_LOG_WRITER_HANDLED;
}

std::string take_warnings() {
  const std::lock_guard lock(warnings_mutex);
  return std::exchange(collected_warnings, {});
}

std::string vips_text(const vips::VError& e) {
  std::string text = take_vips_error_text(e.what());
  return text.empty() ? take_warnings() : text;
}

std::string too_long_text() {
  return std::string("The file is too large: it is longer than ") + MAX_FILE_BYTES_TEXT + ".";
}

void check_pixel_count(std::uint64_t width, std::uint64_t height) {
  if (width * height > MAX_PIXELS) {
    refuse("The image is too large: it declares " + std::to_string(width) + " × " +
           std::to_string(height) +
           " pixels, more than the 178,956,970 pixels that can be opened.");
  }
}

struct GFree {
  void operator()(const std::uint8_t* p) const { g_free(const_cast<std::uint8_t*>(p)); }
};

// Renders `img` into a new g_malloc'd buffer that the returned Image adopts.
Image render(const VImage& img) {
  std::size_t size = 0;
  void* data = img.write_to_memory(&size);
  std::shared_ptr<const std::uint8_t[]> pixels(static_cast<const std::uint8_t*>(data), GFree{});
  if (size != static_cast<std::size_t>(img.width()) * img.height() * 4) {
    throw std::logic_error("libvips rendered an unexpected number of bytes");
  }
  return Image(img.width(), img.height(), std::move(pixels));
}

// 8 bits from any sample format: 16 bits are scaled (65535 -> 255), not clipped.
VImage to_uchar(const VImage& img) {
  if (img.format() == VIPS_FORMAT_UCHAR) {
    return img;
  }
  if (img.format() == VIPS_FORMAT_USHORT) {
    return img.cast(VIPS_FORMAT_UCHAR, VImage::option()->set("shift", true));
  }
  return img.cast(VIPS_FORMAT_UCHAR);
}

// Any colour model to 8-bit sRGB with alpha, through libvips' colour machinery: an embedded
// ICC profile is applied, CMYK and greyscale are converted, 16 bits are scaled (not clipped).
// The alpha channel is set aside first, because the ICC transform does not rescale it.
VImage to_srgb_rgba(VImage img) {
  std::optional<VImage> alpha;
  if (img.has_alpha()) {
    alpha = to_uchar(img[img.bands() - 1]);
    img = img.extract_band(0, VImage::option()->set("n", img.bands() - 1));
  }
  if (img.get_typeof(VIPS_META_ICC_NAME) != 0) {
    try {
      img = img.icc_transform("srgb", VImage::option()->set("embedded", true));
    } catch (const vips::VError&) {
      vips_error_clear();  // an unusable profile: the plain conversion below still applies
    }
  }
  const VipsInterpretation source = vips_image_guess_interpretation(img.get_image());
  if (source != VIPS_INTERPRETATION_sRGB || img.format() != VIPS_FORMAT_UCHAR) {
    img = img.colourspace(VIPS_INTERPRETATION_sRGB,
                          VImage::option()->set("source_space", static_cast<int>(source)));
  }
  if (img.bands() != 3) {
    if (img.bands() < 3) {
      refuse("The image has a colour model that cannot be shown (" + std::to_string(img.bands()) +
             " channels).");
    }
    img = img.extract_band(0, VImage::option()->set("n", 3));
  }
  img = to_uchar(img);
  return alpha ? img.bandjoin(*alpha) : img.bandjoin_const({255});
}

// Turns decoded pixels upright according to the EXIF orientation (1 = already upright).
Image apply_orientation(Image img, int orientation) {
  if (orientation < 2 || orientation > 8) {
    return img;
  }
  VImage upright = VImage::new_from_memory(const_cast<std::uint8_t*>(img.row(0)),
                                           static_cast<std::size_t>(img.width()) * img.height() * 4,
                                           img.width(), img.height(), 4, VIPS_FORMAT_UCHAR)
                       .copy();
  upright.set(VIPS_META_ORIENTATION, orientation);
  return render(upright.autorot());
}

// Decodes a header-checked image whose pixels have not been read yet. The pixels are decoded,
// converted and copied out in one streaming pass.
Image finish_decode(const VImage& loaded) {
  check_pixel_count(loaded.width(), loaded.height());
  const int orientation =
      loaded.get_typeof(VIPS_META_ORIENTATION) != 0 ? loaded.get_int(VIPS_META_ORIENTATION) : 1;
  // A loader can log a failure without failing the load; anything it adds to libvips' error
  // text while the pixels are read means the picture is not whole.
  const std::string errors_before = vips_error_buffer();
  VImage converted;
  try {
    converted = to_srgb_rgba(loaded);
  } catch (const vips::VError& e) {
    refuse(with_detail("The image's colour model cannot be converted to RGB", vips_text(e)));
  }
  Image pixels;
  try {
    pixels = render(converted);
  } catch (const vips::VError& e) {
    refuse(with_detail("The image file is damaged or incomplete", vips_text(e)));
  }
  const std::string errors_after = vips_error_buffer();
  if (errors_after.size() > errors_before.size()) {
    std::string detail = take_vips_error_text(errors_after.substr(errors_before.size()));
    refuse(with_detail("The image file is damaged or incomplete",
                       detail.empty() ? take_warnings() : detail));
  }
  try {
    return apply_orientation(std::move(pixels), orientation);
  } catch (const vips::VError& e) {
    throw ImagingError("orient", "", with_detail("Turning the image upright failed", vips_text(e)));
  }
}

std::uint32_t le16(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool read_exactly(int fd, std::uint8_t* buf, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, buf, size, offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    buf += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Every PNG chunk ends in a checksum of its type and data. libvips' loader checks them only as
// far as it happens to read before the last row is delivered, so whether damage in the last
// image data chunk was noticed depended on timing: the same file opened one time and was refused
// the next. The critical chunks (those the pixels depend on: header, palette, image data, end)
// are checked here first, in full. A chunk that runs past the end of the file is left to the
// loader, which reports the file as incomplete; ancillary chunks are left to it too (it drops a
// damaged one, as PNG readers do).
void check_png_checksums(int fd, off_t file_size) {
  constexpr off_t kSignature = 8;
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<std::uint8_t> block;
  off_t at = kSignature;
  while (at + 12 <= file_size) {
    std::array<std::uint8_t, 8> head{};
    if (!read_exactly(fd, head.data(), head.size(), at)) {
      return;
    }
    const std::uint32_t length = be32(head.data());
    if (length > 0x7fffffffU || at + 12 + static_cast<off_t>(length) > file_size) {
      return;
    }
    const std::string type(head.begin() + 4, head.end());
    const bool critical = (head[4] & 0x20) == 0;
    if (critical) {
      uLong crc = crc32(0L, head.data() + 4, 4);
      block.resize(std::min<std::size_t>(length, kBlock));
      for (std::uint32_t done = 0; done < length;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(length - done, kBlock));
        if (!read_exactly(fd, block.data(), n, at + 8 + done)) {
          return;
        }
        crc = crc32(crc, block.data(), n);
        done += n;
      }
      std::array<std::uint8_t, 4> stored{};
      if (!read_exactly(fd, stored.data(), stored.size(), at + 8 + length)) {
        return;
      }
      if (crc != be32(stored.data())) {
        const bool named = std::all_of(type.begin(), type.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
        refuse("The image file is damaged or incomplete (" + (named ? type : "a chunk") +
               ": CRC error).");
      }
    }
    if (type == "IEND") {
      return;
    }
    at += 12 + static_cast<off_t>(length);
  }
}

// BMP goes to ImageMagick, the only BMP reader libvips has here. Its header is checked first, so
// that the pixel limit holds before ImageMagick decodes anything, and only as many bytes as such
// a bitmap can need are read.
Image decode_bmp(int fd, off_t file_size) {
  constexpr std::size_t kFileHeader = 14;
  std::array<std::uint8_t, 26> head{};
  if (file_size < static_cast<off_t>(head.size()) ||
      !read_exactly(fd, head.data(), head.size(), 0)) {
    refuse("The BMP file is incomplete.");
  }
  const std::uint32_t info_size = le32(&head[kFileHeader]);
  std::int64_t width = 0;
  std::int64_t height = 0;
  if (info_size == 12) {  // OS/2 BITMAPCOREHEADER
    width = le16(&head[18]);
    height = le16(&head[20]);
  } else if (info_size >= 40 && info_size <= 124) {
    width = static_cast<std::int32_t>(le32(&head[18]));
    height = static_cast<std::int32_t>(le32(&head[22]));
    if (height < 0) {  // rows stored top-down
      height = -height;
    }
  } else {
    refuse("The BMP file's header is damaged.");
  }
  if (width <= 0 || height <= 0) {
    refuse("The BMP file's header is damaged (it declares no pixels).");
  }
  check_pixel_count(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  // Headers, masks and a 256-colour palette, then at most 64 bits a pixel with padded rows;
  // run-length data can run a little longer than plain rows, hence the doubling.
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(width) * 64 + 31) / 32 * 4;
  const std::uint64_t most = kFileHeader + 124 + 16 + 1024 + 2 * row_bytes * height + 4096;
  const std::size_t size = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(file_size), most));
  std::vector<std::uint8_t> data(size);
  if (!read_exactly(fd, data.data(), data.size(), 0)) {
    refuse("The file could not be read to its end.");
  }
  VipsBlob* blob = vips_blob_new(nullptr, data.data(), data.size());
  struct BlobRef {
    VipsBlob* blob;
    ~BlobRef() { vips_area_unref(VIPS_AREA(blob)); }
  } blob_ref{blob};
  VImage loaded;
  try {
    loaded = VImage::magickload_buffer(
        blob, VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("n", 1));
  } catch (const vips::VError& e) {
    refuse(with_detail("The BMP file is damaged or incomplete", vips_text(e)));
  }
  // ImageMagick picks its reader from the content; only its BMP reader is wanted here.
  if (loaded.get_typeof("magick-format") == 0 ||
      std::string_view(loaded.get_string("magick-format")).substr(0, 3) != "BMP") {
    refuse("The file is not an image in a format that can be opened.");
  }
  return finish_decode(loaded);
}

// The highest-priority loader that is not blocked and recognises the source; libvips' own search
// would also return blocked loaders, whose load then fails.
void* match_trusted_loader(void* klass, void* source, void*) {
  auto* load_class = static_cast<VipsForeignLoadClass*>(klass);
  const auto* operation_class = reinterpret_cast<VipsOperationClass*>(klass);
  const std::string_view nickname = VIPS_OBJECT_CLASS(klass)->nickname;
  if ((operation_class->flags & VIPS_OPERATION_BLOCKED) != 0 ||
      load_class->is_a_source == nullptr || !nickname.ends_with("_source")) {
    return nullptr;
  }
  auto* src = static_cast<VipsSource*>(source);
  (void)vips_source_rewind(src);  // a previous test may have read rather than sniffed
  return load_class->is_a_source(src) ? klass : nullptr;
}

// Whether the first bytes are those of a format that has a trusted loader here, so that a file
// no loader accepts can be called damaged rather than foreign.
bool looks_like_known_image(int fd) {
  std::array<std::uint8_t, 12> b{};
  if (!read_exactly(fd, b.data(), b.size(), 0)) {
    return false;
  }
  const auto starts = [&](std::string_view sig, std::size_t at = 0) {
    return std::equal(sig.begin(), sig.end(), b.begin() + at,
                      [](char c, std::uint8_t u) { return static_cast<std::uint8_t>(c) == u; });
  };
  return starts("\x89PNG") || starts("\xff\xd8\xff") || starts("GIF8") ||
         starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)) ||
         (starts("RIFF") && starts("WEBP", 8)) || starts("ftyp", 4);
}

// `reduce_to` > 0: decode only as large as needed to fit inside reduce_to x reduce_to.
Image decode_source(int fd, int reduce_to) {
  vips::VSource source = vips::VSource::new_from_descriptor(fd);
  void* found =
      vips_foreign_map("VipsForeignLoad", match_trusted_loader, source.get_source(), nullptr);
  (void)vips_source_rewind(source.get_source());
  if (found == nullptr) {
    if (looks_like_known_image(fd)) {
      refuse("The image file is damaged or incomplete (its header cannot be read).");
    }
    refuse("The file is not an image in a format that can be opened.");
  }
  const char* loader = VIPS_OBJECT_CLASS(found)->nickname;
  VImage loaded;
  try {
    VImage::call(loader, VImage::option()
                             ->set("source", source)
                             ->set("out", &loaded)
                             ->set("access", VIPS_ACCESS_SEQUENTIAL)
                             ->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
  } catch (const vips::VError& e) {
    refuse(with_detail("The image file is damaged or incomplete", vips_text(e)));
  }
  if (reduce_to > 0) {
    // The header's size is checked before any pixel is decoded; then libvips' thumbnail path
    // decodes JPEG and WebP at a reduced scale and shrinks other formats while they load.
    check_pixel_count(loaded.width(), loaded.height());
    (void)vips_source_rewind(source.get_source());
    try {
      loaded = VImage::thumbnail_source(source, reduce_to,
                                        VImage::option()
                                            ->set("height", reduce_to)
                                            ->set("size", VIPS_SIZE_DOWN)
                                            ->set("no_rotate", true));
    } catch (const vips::VError& e) {
      refuse(with_detail("The image file is damaged or incomplete", vips_text(e)));
    }
  }
  return finish_decode(loaded);
}

}  // namespace

void init_imaging(const char* argv0) {
  static std::once_flag once;
  std::call_once(once, [argv0] {
    g_log_set_writer_func(route_library_log, nullptr, nullptr);
    if (VIPS_INIT(argv0 != nullptr ? argv0 : "glimmora") != 0) {
      throw ImagingError(
          "start", "",
          with_detail("libvips could not start", take_vips_error_text(vips_error_buffer())));
    }
    // Loaders that libvips does not consider hardened stay off. ImageMagick's buffer loader is
    // the one exception: decode_file hands it BMP files only, after checking their header.
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoadMagickBuffer", FALSE);
    // SVG documents never reach libvips: they are drawn by a fenced process of their own.
    // A cached load would keep its file open (and its pixels in memory) long after the load;
    // this program never repeats an operation, so nothing is worth caching.
    vips_cache_set_max(0);
    g_log_set_handler("VIPS",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                  G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                      collect_library_warning, nullptr);
    // librsvg reports what it skips in a document (an image it may not load, an element it does
    // not know) as GLib warnings; they are the document's business, not the user's.
    for (const char* domain : {"librsvg", "Rsvg", "GLib", "GLib-GIO", "GdkPixbuf"}) {
      g_log_set_handler(domain,
                        static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                    G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                        collect_library_warning, nullptr);
    }
  });
}

namespace {

// Reads a whole SVG document; the size limit holds before anything is read.
std::string read_document(int fd, off_t file_size) {
  if (static_cast<std::uint64_t>(file_size) > MAX_SVG_BYTES) {
    refuse("The SVG document is too large: it is longer than 10 MB.");
  }
  std::string text(static_cast<std::size_t>(file_size), '\0');
  if (!read_exactly(fd, reinterpret_cast<std::uint8_t*>(text.data()), text.size(), 0)) {
    refuse("The file could not be read to its end.");
  }
  return text;
}

// An SVG document is drawn by librsvg in a fenced process of its own (svg_child.h), from memory,
// so the document can read no other file and its cost ends that process, not this one.
std::optional<Picture> decode_vector(int fd, off_t file_size, int reduce_to) {
  std::array<char, 4096> head{};
  const std::size_t n = static_cast<std::size_t>(std::min<off_t>(file_size, head.size()));
  if (!read_exactly(fd, reinterpret_cast<std::uint8_t*>(head.data()), n, 0)) {
    return std::nullopt;
  }
  const std::string_view start(head.data(), n);
  const bool packed = looks_like_gzip(start);
  if (!packed && !looks_like_svg(start)) {
    return std::nullopt;
  }
  std::optional<VectorDocument> doc = read_vector_document(read_document(fd, file_size));
  if (!doc) {
    refuse("The file is not an image in a format that can be opened.");
  }
  if (reduce_to > 0) {
    return Picture{render_vector(*doc, scale_for_side(*doc, reduce_to)), std::nullopt};
  }
  Image image = render_working_picture(*doc);
  return Picture{std::move(image), std::move(doc)};
}

Picture decode_path(const std::string& path, int reduce_to) {
  // Look before opening: opening a device can already have effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    refuse(errno_text(errno));
  }
  require_regular_file(st);
  // O_NONBLOCK: should the path have become a named pipe since, open must not wait for a writer.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    refuse(errno_text(errno));
  }
  if (::fstat(fd.get(), &st) != 0) {
    refuse(errno_text(errno));
  }
  require_regular_file(st);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  if (st.st_size == 0) {
    refuse("The file is empty.");
  }
  if (static_cast<std::uint64_t>(st.st_size) > MAX_FILE_BYTES) {
    refuse(too_long_text());
  }
  std::array<std::uint8_t, 2> magic{};
  if (st.st_size >= 2 && read_exactly(fd.get(), magic.data(), magic.size(), 0) && magic[0] == 'B' &&
      magic[1] == 'M') {
    return {decode_bmp(fd.get(), st.st_size), std::nullopt};
  }
  if (std::optional<Picture> vector = decode_vector(fd.get(), st.st_size, reduce_to)) {
    return *std::move(vector);
  }
  std::array<std::uint8_t, 8> signature{};
  constexpr std::array<std::uint8_t, 8> kPng{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The reduced decode only shows a first preview; the full decode that follows checks the file.
  if (reduce_to == 0 && read_exactly(fd.get(), signature.data(), signature.size(), 0) &&
      signature == kPng) {
    check_png_checksums(fd.get(), st.st_size);
  }
  try {
    return {decode_source(fd.get(), reduce_to), std::nullopt};
  } catch (const vips::VError& e) {
    refuse(with_detail("The image could not be read", vips_text(e)));
  }
}

}  // namespace

namespace {

Picture decode_any(const std::string& path, int max_size) {
  init_imaging(nullptr);
  take_warnings();  // what an earlier operation left says nothing about this file
  try {
    return decode_path(path, max_size);
  } catch (const LoadError& e) {
    throw LoadError(path, e.what());
  } catch (const ImagingError& e) {
    throw ImagingError(e.step(), path, e.what());
  }
}

}  // namespace

Image decode_file(const std::string& path) {
  return decode_any(path, 0).image;
}

Picture decode_picture(const std::string& path) {
  return decode_any(path, 0);
}

Image decode_file_reduced(const std::string& path, int max_size) {
  return decode_any(path, max_size).image;
}

std::optional<Size> read_image_size(const std::string& path) {
  init_imaging(nullptr);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  try {
    vips::VSource source = vips::VSource::new_from_descriptor(fd.get());
    void* found =
        vips_foreign_map("VipsForeignLoad", match_trusted_loader, source.get_source(), nullptr);
    if (found == nullptr) {
      return std::nullopt;
    }
    (void)vips_source_rewind(source.get_source());
    // A loader reads the header when it is built; the pixels only when they are asked for.
    VImage loaded;
    VImage::call(VIPS_OBJECT_CLASS(found)->nickname, VImage::option()
                                                         ->set("source", source)
                                                         ->set("out", &loaded)
                                                         ->set("access", VIPS_ACCESS_SEQUENTIAL));
    return Size{loaded.width(), loaded.height()};
  } catch (const vips::VError&) {
    take_warnings();
    return std::nullopt;
  }
}

}  // namespace glimmora::imaging
