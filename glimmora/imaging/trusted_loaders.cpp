#include "glimmora/imaging/trusted_loaders.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/error.h"
#include "glimmora/imaging/file_access.h"
#include "glimmora/imaging/load_messages.h"

namespace glimmora::imaging {

namespace detail {

namespace {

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

}  // namespace

const char* find_trusted_loader(vips::VSource& source) {
  void* found =
      vips_foreign_map("VipsForeignLoad", match_trusted_loader, source.get_source(), nullptr);
  (void)vips_source_rewind(source.get_source());
  return found != nullptr ? VIPS_OBJECT_CLASS(found)->nickname : nullptr;
}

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

}  // namespace detail

void init_imaging(const char* argv0) {
  static std::once_flag once;
  std::call_once(once, [argv0] {
    g_log_set_writer_func(detail::route_library_log, nullptr, nullptr);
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
                      detail::collect_library_warning, nullptr);
    // librsvg reports what it skips in a document (an image it may not load, an element it does
    // not know) as GLib warnings; they are the document's business, not the user's.
    for (const char* domain : {"librsvg", "Rsvg", "GLib", "GLib-GIO", "GdkPixbuf"}) {
      g_log_set_handler(domain,
                        static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                    G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                        detail::collect_library_warning, nullptr);
    }
  });
}

}  // namespace glimmora::imaging
