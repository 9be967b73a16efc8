/*
 * Tests each chosen point against a decoded picture and words the first failure as a message.
 * first_choice_problem decodes the planned inputs in turn and passes each to choice_problem,
 * stopping at the first message, which it prefixes with the input's name.
 */
#include "cli/choice_check.h"

#include <sstream>

#include "cli/turns.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/decode.h"
#include "glimmora/imaging/near_white.h"

namespace glimmora::cli {

std::optional<std::string> choice_problem(const Options& opt, const imaging::Image& picture) {
  // Points are given in the decoded picture's coordinates, while the crop box is computed for the
  // turned size, so a point has to be mapped before it is compared with the box.
  const Orientation orientation = turned_orientation(opt, picture.width(), picture.height());
  const auto crop =
      imaging::crop_rule(orientation.width(), orientation.height(), opt.crop, opt.size_mode);
  for (const imaging::RemovalChoice& c : opt.choices) {
    const std::string point =
        std::string(c.verb == imaging::ChoiceVerb::keep ? "--keep-at " : "--remove-at ") +
        std::to_string(c.x) + "," + std::to_string(c.y);
    // This comes first because the later steps read the pixel at the point. On a 100 pixel wide
    // picture, x may be 0 to 99.
    if (c.x < 0 || c.y < 0 || c.x >= picture.width() || c.y >= picture.height()) {
      return point + " is outside the " + std::to_string(picture.width()) + " x " +
             std::to_string(picture.height()) + " picture";
    }
    const auto [wx, wy] = orientation.to_working(c.x, c.y);
    if (crop && (wx < crop->left || wy < crop->top || wx >= crop->right || wy >= crop->bottom)) {
      return point + " is cut off by --crop";
    }
    // The pixel is looked up with the unturned coordinates, as the picture itself has not been
    // turned.
    if (!imaging::is_near_white(picture, c.x, c.y, opt.tolerance)) {
      const std::uint8_t* px = picture.pixel(c.x, c.y);
      std::ostringstream tolerance;
      tolerance << opt.tolerance;
      return point + " is on a pixel that is not near-white (" + std::to_string(px[0]) + ", " +
             std::to_string(px[1]) + ", " + std::to_string(px[2]) + ") for tolerance " +
             tolerance.str();
    }
  }
  return std::nullopt;
}

std::optional<std::string> first_choice_problem(const Options& opt,
                                                const std::vector<Plan>& plans) {
  // Without points there is nothing to check, and no input is decoded.
  if (opt.choices.empty()) {
    return std::nullopt;
  }
  for (const Plan& plan : plans) {
    if (plan.input == STANDARD_STREAM) {
      continue;
    }
    imaging::Image picture;
    try {
      picture = imaging::decode_file(plan.input);
    } catch (const std::exception&) {
      continue;  // reported as any input that cannot be opened
    }
    if (const auto problem = choice_problem(opt, picture)) {
      return plan.input + ": " + *problem;
    }
  }
  return std::nullopt;
}

}  // namespace glimmora::cli
