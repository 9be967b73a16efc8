#include "glimmora/imaging/encode.h"

#include <fcntl.h>
#include <unistd.h>
#include <vips/vips8>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/fit.h"

namespace glimmora::imaging {

namespace {

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// The 32-bit BMP form of an icon entry: a BITMAPINFOHEADER whose height counts the colour rows
// and the mask rows, bottom-up BGRA rows, then the 1-bit AND mask (set where alpha is 0) with
// rows padded to 32 bits. Fully transparent pixels are written black so that readers that use
// the mask instead of the alpha show nothing there.
std::vector<std::uint8_t> encode_bmp_entry(const Image& img) {
  const int w = img.width();
  const int h = img.height();
  const std::size_t mask_row_bytes = static_cast<std::size_t>((w + 31) / 32) * 4;
  const std::size_t colour_bytes = static_cast<std::size_t>(w) * h * 4;
  const std::size_t mask_bytes = mask_row_bytes * h;
  std::vector<std::uint8_t> out;
  out.reserve(40 + colour_bytes + mask_bytes);
  put32(out, 40);     // biSize
  put32(out, w);      // biWidth
  put32(out, 2 * h);  // biHeight: colour rows and mask rows
  put16(out, 1);      // biPlanes
  put16(out, 32);     // biBitCount
  put32(out, 0);      // biCompression: BI_RGB
  put32(out, static_cast<std::uint32_t>(colour_bytes + mask_bytes));  // biSizeImage
  put32(out, 0);                                                      // biXPelsPerMeter
  put32(out, 0);                                                      // biYPelsPerMeter
  put32(out, 0);                                                      // biClrUsed
  put32(out, 0);                                                      // biClrImportant
  for (int y = h - 1; y >= 0; --y) {
    const std::uint8_t* p = img.row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      if (p[3] == 0) {
        out.insert(out.end(), {0, 0, 0, 0});
      } else {
        out.insert(out.end(), {p[2], p[1], p[0], p[3]});
      }
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    const std::size_t start = out.size();
    out.resize(start + mask_row_bytes, 0);
    const std::uint8_t* p = img.row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      if (p[3] == 0) {
        out[start + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return out;
}

std::system_error write_error(int err, const std::filesystem::path& path) {
  return std::system_error(err, std::generic_category(), "Cannot write " + path.string());
}

// Removes the temporary file unless the write got as far as renaming it.
class TempFile {
 public:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    if (!path_.empty()) {
      ::unlink(path_.c_str());
    }
  }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  // Closes the descriptor; returns the error of close, or 0.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
  int fd_;
};

TempFile create_temp_beside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  const std::filesystem::path folder =
      path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "." + path.filename().string() + "." + std::to_string(::getpid()) +
                             "." + std::to_string(counter++) + "." +
                             std::to_string(random() % 1000000) + ".tmp";
    const std::filesystem::path temp = folder / name;
    // 0666 less the umask: the same mode a plainly created file would get.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      return TempFile(temp, fd);
    }
    if (errno != EEXIST) {
      throw write_error(errno, path);
    }
  }
  throw write_error(EEXIST, path);
}

}  // namespace

std::vector<std::uint8_t> encode_png(const Image& img) {
  if (img.empty()) {
    throw std::invalid_argument("an image without pixels cannot be encoded");
  }
  init_imaging(nullptr);
  const Image packed = img.packed();
  try {
    vips::VImage vimg = vips::VImage::new_from_memory(
        const_cast<std::uint8_t*>(packed.row(0)),
        static_cast<std::size_t>(packed.width()) * packed.height() * 4, packed.width(),
        packed.height(), 4, VIPS_FORMAT_UCHAR);
    VipsBlob* blob = vimg.pngsave_buffer();
    std::size_t length = 0;
    const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &length));
    std::vector<std::uint8_t> out(data, data + length);
    vips_area_unref(VIPS_AREA(blob));
    return out;
  } catch (const vips::VError& e) {
    std::string what = e.what();
    vips_error_clear();
    throw std::runtime_error("PNG encoding failed: " + what);
  }
}

std::vector<std::uint8_t> encode_ico(const Image& img) {
  constexpr std::size_t kCount = std::size(ICO_SIZES);
  std::vector<std::vector<std::uint8_t>> entries;
  entries.reserve(kCount);
  for (const int size : ICO_SIZES) {
    const Image fitted = fit_and_pad(img, Size{size, size});
    entries.push_back(size >= 256 ? encode_png(fitted) : encode_bmp_entry(fitted));
  }
  std::vector<std::uint8_t> out;
  put16(out, 0);       // reserved
  put16(out, 1);       // type: icon
  put16(out, kCount);  // number of images
  std::size_t offset = 6 + 16 * kCount;
  for (std::size_t i = 0; i < kCount; ++i) {
    const int size = ICO_SIZES[i];
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));  // width; 0 means 256
    out.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));  // height
    out.push_back(0);                                                  // no palette
    out.push_back(0);                                                  // reserved
    put16(out, 1);                                                     // colour planes
    put16(out, 32);                                                    // bits per pixel
    put32(out, static_cast<std::uint32_t>(entries[i].size()));
    put32(out, static_cast<std::uint32_t>(offset));
    offset += entries[i].size();
  }
  for (const auto& entry : entries) {
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

void write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  TempFile temp = create_temp_beside(path);
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(temp.fd(), p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw write_error(errno, path);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(temp.fd()) != 0) {
    throw write_error(errno, path);
  }
  if (const int err = temp.close(); err != 0) {
    throw write_error(err, path);
  }
  if (::rename(temp.path().c_str(), path.c_str()) != 0) {
    throw write_error(errno, path);
  }
  temp.keep();
  // Make the rename itself durable; a folder that cannot be synced still holds the new file.
  const std::filesystem::path folder =
      path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace glimmora::imaging
