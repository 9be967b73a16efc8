#include "glimmora/imaging/photo_look.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>

#include "glimmora/imaging/background_estimate.h"
#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/white_removal.h"

namespace glimmora::imaging {

namespace {

// A border whose pixels stray this many levels from its colour, 95 % of them, has a photograph's
// grain: artwork's white is exact. (On white paper the grain above white is clipped, so the
// median says little.)
constexpr double kGrain = 2.0;
// The pixels looked at for transparency: a lattice of at most this many along each side.
constexpr int kLattice = 128;

bool opaque(const Image& img) {
  const int step_x = std::max(1, img.width() / kLattice);
  const int step_y = std::max(1, img.height() / kLattice);
  for (int y = 0; y < img.height(); y += step_y) {
    for (int x = 0; x < img.width(); x += step_x) {
      if (img.pixel(x, y)[3] != 255) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool looks_like_photograph(const Image& img, bool from_jpeg) {
  if (img.empty() || !opaque(img)) {
    return false;
  }
  const BackgroundEstimate border = estimate_background(img);
  if (detail::distance_to_white_squared(border.colour.data()) > detail::white_limit(std::nullopt)) {
    return false;
  }
  return from_jpeg || border.spread >= kGrain;
}

bool is_jpeg_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 3> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  return in.gcount() == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

}  // namespace glimmora::imaging
