// libFuzzer target for the decoder: every input goes into a file and through decode_file, the
// one entry point Glimmora and glimmora-cli open a user's image with. A refusal (ImagingError)
// is the expected outcome for most inputs; a crash, a sanitizer finding, a hang or a leak is a
// fault.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/error.h"

namespace {

// The folder of the scratch file: made once, removed at exit. Kept on the heap and never freed,
// so that the exit handler never sees it destroyed.
const std::string& scratch_folder() {
  static const std::string* folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "glimmora-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return new std::string(pattern);
  }();
  return *folder;
}

// One scratch file for the whole run.
const std::string& scratch_file() {
  static const std::string* path = [] {
    const std::string& folder = scratch_folder();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_folder(), ignored);
    });
    return new std::string(folder + "/input");
  }();
  return *path;
}

bool write_input(const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(scratch_file().c_str(), "wb");
  if (out == nullptr) {
    return false;
  }
  const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  glimmora::imaging::init_imaging(*argc > 0 ? (*argv)[0] : nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!write_input(data, size)) {
    std::perror("writing the fuzz input");
    std::abort();
  }
  try {
    const glimmora::imaging::Image img = glimmora::imaging::decode_file(scratch_file());
    // Touch every pixel, so that a short buffer shows up under the sanitizers.
    unsigned sum = 0;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width() * 4; ++x) {
        sum += img.row(y)[x];
      }
    }
    volatile unsigned sink = sum;
    (void)sink;
  } catch (const glimmora::imaging::ImagingError&) {
    // Refused with a message: the expected outcome for damaged input.
  }
  return 0;
}
