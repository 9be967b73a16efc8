// read_image_size (decode.h): the size an image file's header declares, without its pixels.
#include <sys/stat.h>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/file_access.h"
#include "glimmora/imaging/load_messages.h"
#include "glimmora/imaging/trusted_loaders.h"

namespace glimmora::imaging {

std::optional<Size> read_image_size(const std::string& path) {
  init_imaging(nullptr);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  const UniqueFd fd = detail::open_without_waiting(path);
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  try {
    vips::VSource source = vips::VSource::new_from_descriptor(fd.get());
    const char* loader = detail::find_trusted_loader(source);
    if (loader == nullptr) {
      return std::nullopt;
    }
    // A loader reads the header when it is built; the pixels only when they are asked for.
    vips::VImage loaded;
    vips::VImage::call(loader, vips::VImage::option()
                                   ->set("source", source)
                                   ->set("out", &loaded)
                                   ->set("access", VIPS_ACCESS_SEQUENTIAL));
    return Size{loaded.width(), loaded.height()};
  } catch (const vips::VError&) {
    detail::take_warnings();
    return std::nullopt;
  }
}

}  // namespace glimmora::imaging
