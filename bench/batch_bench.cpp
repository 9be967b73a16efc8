// glimmora-cli over many pictures: one batch run against one run per picture, against
// ImageMagick's convert doing the same pipeline in a shell loop, and the batch's peak memory
// against one picture's. The 48 photo-like 3000 x 2000 JPEGs are generated into a temporary
// folder at each run and removed afterwards.
//
//   build/bench/glimmora_batch_bench [PICTURES]      (default 48)
#include <fcntl.h>
#include <unistd.h>
#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/measured_run.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/image.h"

namespace {

namespace fs = std::filesystem;
using glimmora::imaging::Image;
using glimmora::imaging::ImageBuffer;

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// A photo of a subject on a white, slightly noisy sheet: smooth colour fields inside an ellipse,
// their phase and place depending on `seed`, with sensor-like noise everywhere.
Image photo(unsigned seed) {
  ImageBuffer buf(kWidth, kHeight);
  std::uint32_t state = 0x9e3779b9u ^ (seed * 2654435761u);
  const double cx = kWidth * (0.45 + 0.1 * ((seed % 5) / 4.0));
  const double cy = kHeight * (0.45 + 0.1 * ((seed % 3) / 2.0));
  const double phase = seed * 0.7;
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* p = buf.row(y);
    for (int x = 0; x < kWidth; ++x, p += 4) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int noise = static_cast<int>(state >> 29) - 4;
      const double dx = (x - cx) / (kWidth * 0.35);
      const double dy = (y - cy) / (kHeight * 0.38);
      const auto channel = [noise](double value) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(value) + noise, 0, 255));
      };
      p[3] = 255;
      if (dx * dx + dy * dy > 1.0) {
        p[0] = p[1] = p[2] = channel(251);
        continue;
      }
      const double u = static_cast<double>(x) / kWidth;
      const double v = static_cast<double>(y) / kHeight;
      p[0] = channel(128 + 110 * std::sin(5 * u + 3 * v + phase));
      p[1] = channel(60 + 150 * u * v);
      p[2] = channel(128 + 100 * std::cos(7 * v - 2 * u + phase));
    }
  }
  return std::move(buf).finish();
}

void write_jpeg(const Image& img, const fs::path& path) {
  const vips::VImage rgb =
      vips::VImage::new_from_memory(const_cast<std::uint8_t*>(img.row(0)),
                                    img.stride() * static_cast<std::size_t>(img.height()),
                                    img.width(), img.height(), 4, VIPS_FORMAT_UCHAR)
          .extract_band(0, vips::VImage::option()->set("n", 3));
  rgb.write_to_file((path.string() + "[Q=90]").c_str());
}

using glimmora::bench::Run;
using glimmora::bench::run;

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (const char c : s) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

bool check(const char* what, const Run& r) {
  if (r.exit_code != 0) {
    std::fprintf(stderr, "%s failed (exit %d)\n", what, r.exit_code);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int pictures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 48;
  glimmora::imaging::init_imaging(argv[0]);
  const fs::path cli = fs::canonical("/proc/self/exe").parent_path().parent_path() / "glimmora-cli";
  const fs::path dir = fs::temp_directory_path() / ("glimmora-batch-" + std::to_string(::getpid()));
  fs::create_directories(dir / "in");
  std::vector<std::string> inputs;
  for (int i = 0; i < pictures; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo-%02d.jpg", i);
    inputs.push_back((dir / "in" / name).string());
    write_jpeg(photo(static_cast<unsigned>(i)), inputs.back());
  }
  std::printf("%d photo-like %d x %d JPEGs in %s\n", pictures, kWidth, kHeight,
              (dir / "in").c_str());

  // One batch run over all of them (cores at a time).
  std::vector<std::string> batch = {cli.string(), "make"};
  batch.insert(batch.end(), inputs.begin(), inputs.end());
  batch.insert(batch.end(), {"--out-dir", (dir / "batch").string()});
  const Run all = run(batch);

  // The same, one run per picture, one after another.
  double separate = 0;
  bool ok = check("batch", all);
  for (const std::string& in : inputs) {
    const Run one = run({cli.string(), "make", in, "--out-dir", (dir / "single").string()});
    ok &= check("single run", one);
    separate += one.seconds;
  }

  // The pipeline with ImageMagick in a shell loop: remove near-white (tolerance 42 of 255 per
  // channel), trim, fit into 256 x 256 and centre on a transparent canvas.
  fs::create_directories(dir / "magick");
  const std::string loop = "for f in " + quoted((dir / "in").string()) +
                           "/*.jpg; do b=$(basename \"$f\" .jpg); convert \"$f\" -fuzz 16.5% "
                           "-transparent white -trim +repage -resize 256x256 -background none "
                           "-gravity center -extent 256x256 " +
                           quoted((dir / "magick").string()) + "/\"$b\"_icon.png || exit 1; done";
  const Run magick = run({"sh", "-c", loop});
  ok &= check("ImageMagick loop", magick);

  // Peak memory: one picture alone, and the batch at -j 2.
  const Run single = run({cli.string(), "make", inputs.front(), "-o", (dir / "one.png").string()});
  std::vector<std::string> two = batch;
  two.back() = (dir / "j2").string();
  two.insert(two.end(), {"-j", "2"});
  const Run j2 = run(two);
  ok &= check("single", single) && check("-j 2", j2);

  std::printf("batch (-j default)          %7.2f s\n", all.seconds);
  std::printf("%d separate runs            %7.2f s   batch / separate = %.2f (target <= 0.60)\n",
              pictures, separate, all.seconds / separate);
  std::printf("ImageMagick convert loop    %7.2f s   batch / convert  = %.3f (target <= 0.167)\n",
              magick.seconds, all.seconds / magick.seconds);
  const double one_mib = single.peak_kib / 1024.0;
  const double j2_mib = j2.peak_kib / 1024.0;
  std::printf("peak memory: one picture %.1f MiB, -j 2 batch %.1f MiB (target <= %.1f MiB)\n",
              one_mib, j2_mib, 2 * one_mib + 50);

  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok ? 0 : 1;
}
