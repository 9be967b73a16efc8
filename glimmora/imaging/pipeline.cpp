#include "glimmora/imaging/pipeline.h"

#include <stdexcept>
#include <string>

#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/remove_background.h"
#include "glimmora/imaging/resample.h"
#include "glimmora/imaging/white_removal.h"

namespace glimmora::imaging {

namespace {

std::string format_percent(double v) {
  std::string s = std::to_string(v);  // fixed, six decimals
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') {
    s.pop_back();
  }
  return s;
}

// Whether the first and last rows and columns of `src` each hold a pixel that survives near-white
// removal with `limit`: then its content box is the whole picture.
bool fills_its_frame(const Image& src, std::int64_t limit) {
  const int w = src.width();
  const int h = src.height();
  auto row_has = [&](int y) {
    for (int x = 0; x < w; ++x) {
      if (detail::survives(src.pixel(x, y), limit)) {
        return true;
      }
    }
    return false;
  };
  auto column_has = [&](int x) {
    for (int y = 0; y < h; ++y) {
      if (detail::survives(src.pixel(x, y), limit)) {
        return true;
      }
    }
    return false;
  };
  return row_has(0) && row_has(h - 1) && column_has(0) && column_has(w - 1);
}

// The icon of `cropped` fitted into `target` when no pixel of it is near-white for the
// tolerance, in which case no removal changes a pixel; nothing when some pixel is, or when the
// fit would not resample (the picture already has the fitted size).
std::optional<Image> icon_without_near_white(const Image& cropped, Size target,
                                             const IconSettings& settings) {
  const std::int64_t limit = detail::white_limit(settings.tolerance);
  // A content box smaller than the picture means pixels that are transparent or near-white. It
  // is the whole picture exactly when each outer row and column holds a surviving pixel.
  if (!fills_its_frame(cropped, limit)) {
    return std::nullopt;
  }
  const Size fitted = fitted_size(cropped.width(), cropped.height(), target);
  if (fitted == Size{cropped.width(), cropped.height()}) {
    return std::nullopt;
  }
  std::optional<Image> scaled =
      detail::resample_without_near_white(cropped, fitted.width, fitted.height, limit);
  if (!scaled || fitted == target) {
    return scaled;
  }
  return detail::paste_centered(*scaled, target, detail::NO_WHITE_REMOVAL);
}

}  // namespace

Image make_icon(const Image& working, const IconSettings& settings) {
  return make_icon(working, settings, nullptr);
}

namespace {

// The choices moved from the working image onto the cropped picture at `crop`.
RemovalOptions on_cropped(RemovalOptions removal, const Box& crop) {
  for (RemovalChoice& choice : removal.choices) {
    choice.x -= crop.left;
    choice.y -= crop.top;
  }
  return removal;
}

// Fills in where the content box of the cropped picture lies in an icon of `icon` size.
void note_geometry(IconTrace* trace, const Box& content, Size fitted, Size icon) {
  if (trace == nullptr) {
    return;
  }
  trace->content = content;
  const int left = (icon.width - fitted.width) / 2;
  const int top = (icon.height - fitted.height) / 2;
  trace->placed = {left, top, left + fitted.width, top + fitted.height};
  trace->icon = icon;
}

}  // namespace

Image make_icon(const Image& working, const IconSettings& settings, IconTrace* trace) {
  if (working.empty()) {
    throw std::invalid_argument("The image has no pixels.");
  }
  const std::optional<Box> crop =
      crop_rule(working.width(), working.height(), settings.crop_percent, settings.size_mode);
  const Image cropped = crop ? working.view(*crop) : working;
  if (cropped.empty()) {
    throw std::invalid_argument("The crop leaves no pixels: cutting " +
                                format_percent(settings.crop_percent) + "% from each side of a " +
                                std::to_string(working.width()) + " x " +
                                std::to_string(working.height()) + " image leaves nothing.");
  }

  const Box crop_box = crop.value_or(Box{0, 0, working.width(), working.height()});
  const Box whole{0, 0, cropped.width(), cropped.height()};
  if (trace != nullptr) {
    *trace = IconTrace{};
    trace->crop = crop_box;
  }
  const std::optional<Size> target = target_size(settings.size_mode);
  const bool plain = settings.removal == RemovalOptions{};
  if (!plain && target) {
    // A picture without any near-white pixel (most photos) is left as it is by every removal:
    // the plain fused fit stands for it, and it finds out in the same pass whether it does.
    if (std::optional<Image> icon = icon_without_near_white(cropped, *target, settings)) {
      note_geometry(trace, whole, fitted_size(cropped.width(), cropped.height(), *target), *target);
      return *std::move(icon);
    }
  }

  // The plain removal is fused into the steps that follow: the content box is found without
  // writing a pixel, and the one pass that reads the pixels applies the removal. The other
  // removals need their neighbourhoods: they find which pixels change first, and the fit reads
  // the result row by row as it builds each row, so it is never written out at full size.
  std::optional<Image> removed_picture;
  if (!plain) {
    detail::RemovedRows removed(cropped, settings.tolerance, on_cropped(settings.removal, crop_box),
                                settings.memory);
    // Hands the removal's marks to the trace once the rows are read.
    auto keep_marks = [&] {
      if (trace != nullptr) {
        detail::ByteMap marks = removed.take_marks();
        if (!marks.empty()) {
          trace->marks = std::make_shared<const detail::ByteMap>(std::move(marks));
        }
      }
    };
    if (target) {
      const std::optional<Box> content = removed.content_box();
      if (content) {
        removed.set_window(*content);
      }
      const Size fitted = fitted_size(removed.width(), removed.height(), *target);
      if (fitted != Size{removed.width(), removed.height()}) {
        const Image scaled = detail::resample(removed, fitted.width, fitted.height);
        note_geometry(trace, content.value_or(whole), fitted, *target);
        keep_marks();
        if (fitted == *target) {
          return scaled;
        }
        return detail::paste_centered(scaled, *target, detail::NO_WHITE_REMOVAL);
      }
    }
    removed_picture = removed.image();
    keep_marks();
  }
  const Image source = plain ? cropped : *removed_picture;
  const std::int64_t limit =
      plain ? detail::white_limit(settings.tolerance) : detail::NO_WHITE_REMOVAL;
  const std::optional<Box> content = detail::surviving_box(source, limit);
  const Image trimmed = content ? source.view(*content) : source;

  if (!target) {
    const Size size{trimmed.width(), trimmed.height()};
    note_geometry(trace, content.value_or(whole), size, size);
    return detail::paste_centered(trimmed, size, limit);
  }
  const Size fitted = fitted_size(trimmed.width(), trimmed.height(), *target);
  note_geometry(trace, content.value_or(whole), fitted, *target);
  if (fitted == Size{trimmed.width(), trimmed.height()}) {
    return detail::paste_centered(trimmed, *target, limit);
  }
  const Image scaled = detail::resample(trimmed, fitted.width, fitted.height, limit);
  if (fitted == *target) {
    return scaled;
  }
  return detail::paste_centered(scaled, *target, detail::NO_WHITE_REMOVAL);
}

}  // namespace glimmora::imaging
