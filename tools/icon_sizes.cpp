// Build-time helper: the application icon in the sizes of the hicolor icon theme, each made from
// the large icon by the same fit-and-pad that makes users' icons.
//
// Usage: icon_sizes ICON OUT_DIR NAME SIZE...
// writes OUT_DIR/<SIZE>x<SIZE>/apps/NAME.png for every SIZE.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "common/atomic_write.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/png.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  namespace im = glimmora::imaging;
  if (argc < 5) {
    std::cerr << "usage: icon_sizes ICON OUT_DIR NAME SIZE...\n";
    return 2;
  }
  try {
    im::init_imaging(argv[0]);
    const im::Image icon = im::decode_file(argv[1]);
    for (int i = 4; i < argc; ++i) {
      const int size = std::stoi(argv[i]);
      if (size <= 0 || size > icon.width() || size > icon.height()) {
        std::cerr << "icon_sizes: size " << argv[i] << " is not between 1 and the icon's own\n";
        return 2;
      }
      const std::string square = std::to_string(size) + "x" + std::to_string(size);
      const fs::path folder = fs::path(argv[2]) / square / "apps";
      fs::create_directories(folder);
      glimmora::write_file_atomically(folder / (std::string(argv[3]) + ".png"),
                                      im::encode_png(im::fit_and_pad(icon, {size, size})));
    }
  } catch (const std::exception& failure) {
    std::cerr << "icon_sizes: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
