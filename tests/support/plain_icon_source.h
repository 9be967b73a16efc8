// The plain rule beside IconSource: every side fitted straight from the processed picture (crop,
// removal, trim), each step written out whole, the default removal and the trim through the
// processor's own steps.
#pragma once

#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/icon_source.h"
#include "glimmora/imaging/remove_background.h"
#include "glimmora/veskel.h"

namespace glimmora::fixtures {

inline imaging::Image plain_processed_picture(const imaging::Image& working,
                                              const imaging::IconSettings& s) {
  const std::optional<imaging::Box> crop =
      imaging::crop_rule(working.width(), working.height(), s.crop_percent, s.size_mode);
  const imaging::Image cropped = crop ? working.view(*crop) : working;
  const imaging::Image removed =
      s.removal == imaging::RemovalOptions{}
          ? VeskelProcessor::_remove_white_background(cropped, s.tolerance)
          : imaging::remove_background(cropped, s.tolerance, s.removal);
  return VeskelProcessor::_trim_to_content(removed);
}

inline imaging::Image plain_icon_square(const imaging::Image& working,
                                        const imaging::IconSettings& s, int side) {
  return imaging::fit_and_pad(plain_processed_picture(working, s), imaging::Size{side, side});
}

}  // namespace glimmora::fixtures
