// Icon sets from the best picture: how sharp an SVG's small entries are against librsvg's own
// rendering (rsvg-convert), how long a whole set takes against a single icon (paired runs of
// glimmora-cli), and how hostile SVG documents end (time and peak memory of one run each).
//
//   build/bench/glimmora_vector_bench [PAIRS]      (default 7 paired runs per comparison)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/measured_run.h"
#include "bench/reference_photo.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/image.h"

namespace {

namespace fs = std::filesystem;
using glimmora::imaging::Image;
using glimmora::imaging::Size;

using glimmora::bench::Run;
using glimmora::bench::run;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Mean absolute difference per channel, alpha included; colours under alpha 0 do not count.
double mean_difference(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) {
    return 255.0;
  }
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const std::uint8_t* p = a.pixel(x, y);
      const std::uint8_t* q = b.pixel(x, y);
      if (p[3] == 0 && q[3] == 0) {
        continue;
      }
      for (int c = 0; c < 4; ++c) {
        sum += std::abs(int(p[c]) - int(q[c]));
      }
    }
  }
  return sum / (4.0 * a.width() * a.height());
}

// A square logo that fills its 64-unit canvas: nothing to crop, trim or remove (no near-white).
std::string full_canvas_logo() {
  std::string body = "<rect width=\"64\" height=\"64\" rx=\"10\" fill=\"#1d3c8f\"/>";
  body += "<rect x=\"0\" y=\"0\" width=\"64\" height=\"2\" fill=\"#1d3c8f\"/>";
  body += "<rect x=\"0\" y=\"62\" width=\"64\" height=\"2\" fill=\"#1d3c8f\"/>";
  body +=
      "<circle cx=\"32\" cy=\"30\" r=\"17\" fill=\"none\" stroke=\"#ffb000\" stroke-width=\"5\"/>";
  body += "<path d=\"M14 52 L32 40 L50 52\" fill=\"none\" stroke=\"#e03060\" stroke-width=\"3\"/>";
  for (int x = 6; x < 60; x += 6) {
    body += "<rect x=\"" + std::to_string(x) +
            "\" y=\"57\" width=\"3\" height=\"3\" fill=\"#60d0a0\"/>";
  }
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">" + body +
         "</svg>\n";
}

// Median of the ratios of paired runs of `a` and `b` (each pair run back to back, order
// alternating, so that a busy moment weighs on both).
void paired(const char* what, const std::vector<std::string>& a, const std::vector<std::string>& b,
            int pairs, double target) {
  std::vector<double> ratios;
  std::vector<double> times_a;
  std::vector<double> times_b;
  for (int i = 0; i < pairs; ++i) {
    Run ra;
    Run rb;
    if (i % 2 == 0) {
      ra = run(a);
      rb = run(b);
    } else {
      rb = run(b);
      ra = run(a);
    }
    if (ra.exit_code != 0 || rb.exit_code != 0) {
      std::printf("%s: a run failed (exit %d, %d)\n", what, ra.exit_code, rb.exit_code);
      return;
    }
    times_a.push_back(ra.seconds);
    times_b.push_back(rb.seconds);
    ratios.push_back(rb.seconds / ra.seconds);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("%s: make %.3f s, set %.3f s (medians of %d); set / make %.2f (target <= %.1f)\n",
              what, median(times_a), median(times_b), pairs, median(ratios), target);
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  glimmora::imaging::init_imaging(argv[0]);
  const fs::path cli = fs::canonical("/proc/self/exe").parent_path().parent_path() / "glimmora-cli";
  const fs::path dir =
      fs::temp_directory_path() / ("glimmora-vector-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  // Sharpness: the set's small hicolor entries against rsvg-convert at that size, and the same
  // entries fitted from the 256 px icon (how sets were made before).
  const fs::path logo = dir / "logo.svg";
  write_text(logo, full_canvas_logo());
  const Run set = run({cli.string(), "export", logo.string(), "--set", "linux", "--out-dir",
                       (dir / "sharp").string()});
  const Run made = run({cli.string(), "make", logo.string(), "-o", (dir / "icon256.png").string()});
  if (set.exit_code != 0 || made.exit_code != 0) {
    std::printf("glimmora-cli failed on the logo\n");
    return 1;
  }
  const Image icon256 = glimmora::imaging::decode_file((dir / "icon256.png").string());
  std::printf(
      "sharpness of a 64-unit SVG logo that fills its canvas, mean |difference| per "
      "channel (alpha included) against rsvg-convert -w N -h N (target <= 2):\n");
  for (const int n : {16, 24, 32}) {
    const std::string size = std::to_string(n);
    const fs::path reference = dir / ("rsvg-" + size + ".png");
    const Run r =
        run({"rsvg-convert", "-w", size, "-h", size, "-o", reference.string(), logo.string()});
    if (r.exit_code != 0) {
      std::printf("  rsvg-convert is missing (package librsvg2-bin)\n");
      break;
    }
    const Image want = glimmora::imaging::decode_file(reference.string());
    const Image entry = glimmora::imaging::decode_file(
        (dir / "sharp" / "hicolor" / (size + "x" + size) / "apps" / "logo.png").string());
    const Image from_256 = glimmora::imaging::fit_and_pad(icon256, Size{n, n});
    std::printf("  %2d px: per-size rendering %.2f, fitted from the 256 px icon %.2f\n", n,
                mean_difference(entry, want), mean_difference(from_256, want));
  }

  // Speed: a whole set against a single icon.
  const std::string photo = glimmora::bench::reference_photo_file("jpg");
  paired("4096 x 4096 reference photo, export --set all (38 files)",
         {cli.string(), "make", photo, "-o", (dir / "photo.png").string()},
         {cli.string(), "export", photo, "--set", "all", "--out-dir", (dir / "photo-set").string()},
         pairs, 1.3);
  paired("SVG logo, export --set all (38 files)",
         {cli.string(), "make", logo.string(), "-o", (dir / "logo.png").string()},
         {cli.string(), "export", logo.string(), "--set", "all", "--out-dir",
          (dir / "logo-set").string()},
         pairs, 1.5);

  // Hostile documents: each run's time, peak memory and exit status (1: refused with a message).
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"aaaaaaaaaa\">\n";
  for (char name = 'b'; name <= 'k'; ++name) {
    laughs += std::string("<!ENTITY ") + name + " \"";
    for (int i = 0; i < 10; ++i) {
      laughs += std::string("&") + static_cast<char>(name - 1) + ";";
    }
    laughs += "\">\n";
  }
  const std::string open =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" ";
  laughs += "]>\n" + open + "width=\"64\" height=\"64\"><text y=\"20\">&k;</text></svg>\n";
  std::string uses =
      open + "width=\"64\" height=\"64\"><g id=\"g\"><rect width=\"9\" height=\"9\"/>";
  uses += "<use xlink:href=\"#g\" x=\"3\"/></g>";
  for (int i = 0; i < 2000; ++i) {
    uses += "<use xlink:href=\"#g\" x=\"" + std::to_string(i % 50) + "\"/>";
  }
  uses += "</svg>\n";
  ::mkfifo((dir / "pipe").c_str(), 0600);
  const struct {
    const char* name;
    std::string text;
  } hostile[] = {
      {"billion laughs", laughs},
      {"self-referencing use, 2000 times", uses},
      {"100000 x 100000 canvas",
       open + "width=\"100000\" height=\"100000\"><circle cx=\"50000\" cy=\"50000\" r=\"40000\" "
              "fill=\"red\"/></svg>\n"},
      {"image /dev/zero, a FIFO, /etc/passwd",
       open + "width=\"64\" height=\"64\"><image xlink:href=\"/dev/zero\" width=\"9\" "
              "height=\"9\"/><image xlink:href=\"pipe\" width=\"9\" height=\"9\"/><image "
              "xlink:href=\"file:///etc/passwd\" width=\"9\" height=\"9\"/><rect width=\"9\" "
              "height=\"9\"/></svg>\n"},
  };
  std::printf("hostile documents, glimmora-cli export --set all (targets: <= 5 s, <= 300 MB):\n");
  for (const auto& h : hostile) {
    const fs::path path = dir / "hostile.svg";
    write_text(path, h.text);
    const Run r = run({cli.string(), "export", path.string(), "--set", "all", "--out-dir",
                       (dir / "hostile-out").string()});
    std::printf("  %-40s %.2f s, %ld MB, exit %d\n", h.name, r.seconds, r.peak_kib / 1024,
                r.exit_code);
  }
  fs::remove_all(dir);
  return 0;
}
