#include "glimmora/imaging/pipeline.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "glimmora/imaging/byte_map.h"
#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/paper_field.h"
#include "glimmora/imaging/removal_choices.h"
#include "glimmora/imaging/removal_memory.h"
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

int IconTrace::cropped_column(int i) const {
  return content.left + std::min(content.width() - 1,
                                 static_cast<int>((i + 0.5) * content.width() / placed.width()));
}

int IconTrace::cropped_row(int j) const {
  return content.top + std::min(content.height() - 1,
                                static_cast<int>((j + 0.5) * content.height() / placed.height()));
}

std::optional<std::pair<int, int>> IconTrace::cropped_at(int icon_x, int icon_y) const {
  if (icon_x < placed.left || icon_y < placed.top || icon_x >= placed.right ||
      icon_y >= placed.bottom) {
    return std::nullopt;
  }
  return std::pair{cropped_column(icon_x - placed.left), cropped_row(icon_y - placed.top)};
}

bool IconTrace::removed(int x, int y) const {
  // Without marks the removal of every near-white pixel ran, which spares what choices keep.
  if (marks) {
    return detail::RemovedRows::removes(
        (*marks)[static_cast<std::size_t>(y) * static_cast<std::size_t>(crop.width()) +
                 static_cast<std::size_t>(x)]);
  }
  return !(kept && kept->holds(x, y));
}

std::vector<RegionRun> IconTrace::shadow_region(const Image& cropped, int x, int y) const {
  if (!shadow_look || !marks) {
    return {};
  }
  return detail::shadow_region_at(cropped, *marks, *shadow_look, x, y);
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

// The pixels of `src` that `choices` keep from the removal of every near-white pixel with `limit`
// and hard edges; their regions are taken from `memory` when it holds them, and left in it
// otherwise. Such regions are whole groups of connected near-white pixels, so two choices pick
// the same region or regions apart, and the last choice on a region decides it: the choices are
// read from the last, and one whose point lies in a region decided already is passed over. A
// removing choice adds nothing to a removal that takes every near-white pixel.
detail::KeptPixels kept_by_choices(const Image& src, std::int64_t limit,
                                   const std::vector<RemovalChoice>& choices,
                                   RemovalMemory* memory) {
  RegionRule rule;
  rule.background = Background::all;
  rule.near_white_limit = limit;
  RegionFinder finder(src, rule);
  std::vector<std::shared_ptr<const std::vector<RegionRun>>> decided;
  std::vector<RegionRun> kept;
  for (auto choice = choices.rbegin(); choice != choices.rend(); ++choice) {
    const bool seen = std::any_of(decided.begin(), decided.end(), [&](const auto& runs) {
      return std::any_of(runs->begin(), runs->end(), [&](const RegionRun& run) {
        return run.y == choice->y && run.left <= choice->x && choice->x < run.right;
      });
    });
    if (seen) {
      continue;
    }
    std::shared_ptr<const std::vector<RegionRun>> runs =
        region_at(memory, finder, choice->x, choice->y);
    if (runs->empty()) {
      continue;  // a point off the picture or off the white chooses nothing
    }
    if (choice->verb == ChoiceVerb::keep) {
      kept.insert(kept.end(), runs->begin(), runs->end());
    }
    decided.push_back(std::move(runs));
  }
  std::sort(kept.begin(), kept.end(), [](const RegionRun& a, const RegionRun& b) {
    return std::tie(a.y, a.left) < std::tie(b.y, b.left);
  });
  detail::KeptPixels out;
  if (kept.empty()) {
    return out;
  }
  out.row_start.reserve(static_cast<std::size_t>(src.height()) + 1);
  out.spans.reserve(kept.size());
  for (const RegionRun& run : kept) {
    while (out.row_start.size() <= static_cast<std::size_t>(run.y)) {
      out.row_start.push_back(out.spans.size());
    }
    out.spans.emplace_back(run.left, run.right);
  }
  out.row_start.resize(static_cast<std::size_t>(src.height()) + 1, out.spans.size());
  return out;
}

// The content box of `src` after the removal with `limit` that leaves the pixels `kept` holds as
// they are; none when no pixel stays visible.
std::optional<Box> content_with_kept(const Image& src, std::int64_t limit,
                                     const detail::KeptPixels& kept) {
  std::optional<Box> box;
  auto take = [&box](int x, int y) {
    if (!box) {
      box = Box{x, y, x + 1, y + 1};
      return;
    }
    box = Box{std::min(box->left, x), std::min(box->top, y), std::max(box->right, x + 1),
              std::max(box->bottom, y + 1)};
  };
  for (int y = 0; y < src.height(); ++y) {
    const std::uint8_t* row = src.row(y);
    for (std::size_t s = kept.row_start[y]; s < kept.row_start[y + 1]; ++s) {
      const auto [left, right] = kept.spans[s];
      int x = left;
      while (x < right && row[static_cast<std::size_t>(x) * 4 + 3] == 0) {
        ++x;
      }
      if (x == right) {
        continue;
      }
      take(x, y);
      x = right - 1;
      while (row[static_cast<std::size_t>(x) * 4 + 3] == 0) {
        --x;
      }
      take(x, y);
    }
  }
  // Kept pixels on all four sides of the picture leave nothing for the rest to widen.
  if (box && *box == Box{0, 0, src.width(), src.height()}) {
    return box;
  }
  if (const std::optional<Box> rest = detail::surviving_box(src, limit)) {
    take(rest->left, rest->top);
    take(rest->right - 1, rest->bottom - 1);
  }
  return box;
}

// `src` with the removal with `limit` applied, but for the pixels `kept` holds.
Image cleared_but_kept(const Image& src, std::int64_t limit, const detail::KeptPixels& kept) {
  ImageBuffer out(src.width(), src.height());
  detail::parallel_rows(src.height(), detail::byte_count(src), [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      const std::uint8_t* from = src.row(y);
      std::uint8_t* to = out.row(y);
      std::memcpy(to, from, static_cast<std::size_t>(src.width()) * 4);
      for (int x = 0; x < src.width(); ++x) {
        if (detail::distance_to_white_squared(from + static_cast<std::size_t>(x) * 4) <= limit) {
          to[static_cast<std::size_t>(x) * 4 + 3] = 0;
        }
      }
      for (std::size_t s = kept.row_start[y]; s < kept.row_start[y + 1]; ++s) {
        for (int x = kept.spans[s].first; x < kept.spans[s].second; ++x) {
          to[static_cast<std::size_t>(x) * 4 + 3] = from[static_cast<std::size_t>(x) * 4 + 3];
        }
      }
    }
  });
  return std::move(out).finish();
}

// The part of `working` that the crop keeps, and where it lies in `working`.
struct Cropped {
  Image picture;
  Box box;
};

// Throws std::invalid_argument when `working` has no pixels or the crop keeps none.
Cropped crop_working(const Image& working, const IconSettings& settings) {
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
  return {cropped, crop.value_or(Box{0, 0, working.width(), working.height()})};
}

// What a removal that needs its neighbourhoods leaves: the icon itself when the fit read the
// removal's rows straight into it, else the cropped picture with the removal applied and the
// removal's own content box (which leaves out pixels too faint to see).
struct NeighbourhoodRemoval {
  std::optional<Image> icon;
  Image picture;
  std::optional<Box> content;
};

// The removals other than that of every near-white pixel with hard edges find which pixels change
// first; the fit reads the result row by row as it builds each row, so it is never written out at
// full size.
NeighbourhoodRemoval remove_by_neighbourhood(const Cropped& cropped, const IconSettings& settings,
                                             const std::optional<Size>& target, IconTrace* trace) {
  const Box whole{0, 0, cropped.picture.width(), cropped.picture.height()};
  detail::RemovedRows removed(cropped.picture, settings.tolerance,
                              on_cropped(settings.removal, cropped.box), settings.memory);
  // Hands the removal's marks to the trace once the rows are read.
  auto keep_marks = [&] {
    if (trace != nullptr) {
      trace->shadow_look = removed.shadow_look();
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
        return {scaled, {}, {}};
      }
      return {detail::paste_centered(scaled, *target, detail::NO_WHITE_REMOVAL), {}, {}};
    }
  }
  NeighbourhoodRemoval out{std::nullopt, {}, removed.content_box()};
  out.picture = removed.image();
  keep_marks();
  return out;
}

// `source` (the cropped picture, or it with the removal applied) cut to `content`, the removal
// with `limit` applied but for the pixels `kept` holds, and fitted into `target` (none: as it is).
Image trim_and_fit(const Image& source, std::int64_t limit,
                   const std::shared_ptr<const detail::KeptPixels>& kept,
                   const std::optional<Box>& content, const std::optional<Size>& target,
                   IconTrace* trace) {
  const Box whole{0, 0, source.width(), source.height()};
  const Image trimmed = content ? source.view(*content) : source;
  // The kept pixels in the trimmed picture's coordinates.
  std::optional<detail::KeptPixels> kept_trimmed;
  if (kept) {
    kept_trimmed = kept->within(content.value_or(whole));
    if (trace != nullptr) {
      trace->kept = kept;
    }
  }
  // The trimmed picture with the removal applied, for a paste that does not resample.
  auto unscaled = [&] {
    return kept_trimmed ? cleared_but_kept(trimmed, limit, *kept_trimmed) : trimmed;
  };
  const std::int64_t paste_limit = kept_trimmed ? detail::NO_WHITE_REMOVAL : limit;

  if (!target) {
    const Size size{trimmed.width(), trimmed.height()};
    note_geometry(trace, content.value_or(whole), size, size);
    return detail::paste_centered(unscaled(), size, paste_limit);
  }
  const Size fitted = fitted_size(trimmed.width(), trimmed.height(), *target);
  note_geometry(trace, content.value_or(whole), fitted, *target);
  if (fitted == Size{trimmed.width(), trimmed.height()}) {
    return detail::paste_centered(unscaled(), *target, paste_limit);
  }
  const Image scaled =
      kept_trimmed ? detail::resample(trimmed, fitted.width, fitted.height, limit, *kept_trimmed)
                   : detail::resample(trimmed, fitted.width, fitted.height, limit);
  if (fitted == *target) {
    return scaled;
  }
  return detail::paste_centered(scaled, *target, detail::NO_WHITE_REMOVAL);
}

// make_icon without the framing, fitting into `target` (none: the trimmed picture as it is).
Image make_unframed(const Image& working, const IconSettings& settings,
                    const std::optional<Size>& target, IconTrace* trace) {
  const Cropped cropped = crop_working(working, settings);
  if (trace != nullptr) {
    *trace = IconTrace{};
    trace->crop = cropped.box;
  }
  const bool default_removal = settings.removal == RemovalOptions{};
  if (!default_removal && target) {
    // A picture without any near-white pixel (most photos) is left as it is by every removal:
    // the default removal's fused fit stands for it, and it finds out in the same pass whether it
    // does.
    if (std::optional<Image> icon = icon_without_near_white(cropped.picture, *target, settings)) {
      const Image& picture = cropped.picture;
      note_geometry(trace, Box{0, 0, picture.width(), picture.height()},
                    fitted_size(picture.width(), picture.height(), *target), *target);
      return *std::move(icon);
    }
  }

  // The default removal is fused into the steps that follow: the content box is found without
  // writing a pixel, and the one pass that reads the pixels applies the removal. So is the removal
  // of every near-white pixel with hard edges and choices, which leaves alone the pixels that the
  // choices keep. The other removals need their neighbourhoods.
  const bool global_cut = settings.removal.background == Background::all &&
                          settings.removal.edges == Edges::hard &&
                          settings.removal.shadows == Shadows::keep;
  if (!global_cut) {
    NeighbourhoodRemoval removed = remove_by_neighbourhood(cropped, settings, target, trace);
    if (removed.icon) {
      return *std::move(removed.icon);
    }
    return trim_and_fit(removed.picture, detail::NO_WHITE_REMOVAL, nullptr, removed.content, target,
                        trace);
  }
  const std::int64_t limit = detail::white_limit(settings.tolerance);
  std::shared_ptr<const detail::KeptPixels> kept;
  if (!default_removal) {
    detail::KeptPixels found = kept_by_choices(
        cropped.picture, limit, on_cropped(settings.removal, cropped.box).choices, settings.memory);
    if (!found.empty()) {
      kept = std::make_shared<const detail::KeptPixels>(std::move(found));
    }
  }
  const std::optional<Box> content = kept ? content_with_kept(cropped.picture, limit, *kept)
                                          : detail::surviving_box(cropped.picture, limit);
  return trim_and_fit(cropped.picture, limit, kept, content, target, trace);
}

}  // namespace

Image make_icon(const Image& working, const IconSettings& settings, IconTrace* trace) {
  const std::optional<Size> target = target_size(settings.size_mode);
  const Framing& framing = settings.framing;
  if (!framing.active()) {
    return make_unframed(working, settings, target, trace);
  }
  Image inner;
  int side = 0;
  if (target) {
    side = target->width;
    const int inner_side = framed_inner_side(side, framing);
    inner = make_unframed(working, settings, Size{inner_side, inner_side}, trace);
  } else {
    inner = make_unframed(working, settings, std::nullopt, trace);
    // The smallest square whose margin leaves room for the picture's longer side.
    const int longer = std::max(inner.width(), inner.height());
    side = longer;
    while (framed_inner_side(side, framing) < longer) {
      ++side;
    }
  }
  if (trace != nullptr) {
    const int left = (side - inner.width()) / 2;
    const int top = (side - inner.height()) / 2;
    trace->placed = Box{trace->placed.left + left, trace->placed.top + top,
                        trace->placed.right + left, trace->placed.bottom + top};
    trace->icon = Size{side, side};
  }
  return frame_square(inner, side, framing);
}

}  // namespace glimmora::imaging
