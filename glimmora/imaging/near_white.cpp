/*
 * Tests one pixel by comparing its squared distance to white with the limit for the tolerance;
 * equality counts as near-white.
 */
#include "glimmora/imaging/near_white.h"

#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/white_removal.h"

namespace glimmora::imaging {

bool is_near_white(const Image& picture, int x, int y, std::optional<double> tolerance) {
  return detail::distance_to_white_squared(picture.pixel(x, y)) <= detail::white_limit(tolerance);
}

}  // namespace glimmora::imaging
