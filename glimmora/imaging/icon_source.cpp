#include "glimmora/imaging/icon_source.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <utility>

#include "glimmora/imaging/colour_distances.h"
#include "glimmora/imaging/crop_rule.h"
#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/image.h"
#include "glimmora/imaging/png.h"
#include "glimmora/imaging/remove_background.h"
#include "glimmora/imaging/resample.h"
#include "glimmora/imaging/threads.h"
#include "glimmora/imaging/transform.h"
#include "glimmora/imaging/white_removal.h"

namespace glimmora::imaging {

namespace {

bool plain_removal(const IconSettings& settings) {
  return settings.removal == RemovalOptions{};
}

// The working picture cut by the crop rule of the settings; refuses a crop that keeps nothing.
Image cropped_picture(const Image& working, const IconSettings& settings) {
  detail::require_pixels(working);
  const std::optional<Box> crop =
      crop_rule(working.width(), working.height(), settings.crop_percent, settings.size_mode);
  Image cropped = crop ? working.view(*crop) : working;
  if (cropped.empty()) {
    throw std::invalid_argument("The crop leaves no pixels.");
  }
  return cropped;
}

// A picture whose near-white pixels are still to be cleared with `limit` as it is read.
struct Processed {
  Image picture;
  std::int64_t limit = detail::NO_WHITE_REMOVAL;
  Box content;  // the trim box inside `picture`
};

// The cropped picture with the near-white removal of the settings, and its trim box (the whole
// picture when nothing is left visible, as the trim does).
Processed remove_near_white(const Image& cropped, const IconSettings& settings) {
  Processed out;
  if (plain_removal(settings)) {
    // The plain removal is applied as the picture is read: no full-size copy is written.
    out.picture = cropped;
    out.limit = detail::white_limit(settings.tolerance);
  } else {
    out.picture = detail::RemovedRows(cropped, settings.tolerance, settings.removal).image();
  }
  out.content = detail::surviving_box(out.picture, out.limit)
                    .value_or(Box{0, 0, out.picture.width(), out.picture.height()});
  return out;
}

Image pad_to_square(const Image& fitted, int side) {
  if (fitted.width() == side && fitted.height() == side) {
    return fitted;
  }
  return detail::paste_centered(fitted, Size{side, side}, detail::NO_WHITE_REMOVAL);
}

// A raster picture: each side is fitted from the trimmed picture at full resolution. A side
// whose fit is at most half of a reduction already fitted from the picture is fitted from that
// one instead, which holds all the detail the smaller side can show and costs a fraction of a
// pass over the full picture.
class PictureSource : public IconSource {
 public:
  PictureSource(Image picture, std::int64_t limit) : picture_(std::move(picture)), limit_(limit) {}

  int longer_side() const override { return std::max(picture_.width(), picture_.height()); }

  // `icon` is the picture already fitted into a side x side square and centred in it.
  void adopt(const Image& icon) {
    const int side = icon.width();
    const Size fitted = fitted_size(picture_.width(), picture_.height(), Size{side, side});
    if (icon.height() != side || fitted == Size{picture_.width(), picture_.height()}) {
      return;
    }
    const int left = (side - fitted.width) / 2;
    const int top = (side - fitted.height) / 2;
    fitted_.emplace(std::max(fitted.width, fitted.height),
                    icon.view(Box{left, top, left + fitted.width, top + fitted.height}));
    remember(side, icon);
  }

 protected:
  Image make_square(int side) const override {
    const Size fitted = fitted_size(picture_.width(), picture_.height(), Size{side, side});
    if (fitted == Size{picture_.width(), picture_.height()}) {
      return detail::paste_centered(picture_, Size{side, side}, limit_);
    }
    Image scaled;
    const Image* from = nullptr;
    for (const auto& [longer, made] : fitted_) {
      // Only reductions of the picture qualify: an enlarged fit holds no more detail than it.
      if (longer >= 2 * std::max(fitted.width, fitted.height) && longer < longer_side()) {
        from = &made;
        break;
      }
    }
    scaled = from != nullptr
                 ? detail::resample(*from, fitted.width, fitted.height, detail::NO_WHITE_REMOVAL)
                 : detail::resample(picture_, fitted.width, fitted.height, limit_);
    if (from == nullptr) {
      // Only fits of the picture itself serve others: a chain of reductions would add up blur.
      fitted_.emplace(std::max(fitted.width, fitted.height), scaled);
    }
    return pad_to_square(scaled, side);
  }

 private:
  Image picture_;
  std::int64_t limit_;
  // Fits made so far by their longer side, smallest first (guarded by the base's lock).
  mutable std::map<int, Image> fitted_;
};

// A finished icon: each side is fitted from it as the single-icon export fits it.
class IconFitSource : public IconSource {
 public:
  explicit IconFitSource(Image icon) : icon_(std::move(icon)) {}
  int longer_side() const override { return std::max(icon_.width(), icon_.height()); }

 protected:
  Image make_square(int side) const override { return fit_and_pad(icon_, Size{side, side}); }

 private:
  Image icon_;
};

// The box `box` of a picture of `size` after `turn`, and that picture's size after it.
Box turned_box(const Box& box, Size& size, Turn turn) {
  const int w = size.width;
  const int h = size.height;
  switch (turn) {
    case Turn::rotate_90:  // (x, y) -> (h - 1 - y, x)
      size = Size{h, w};
      return Box{h - box.bottom, box.left, h - box.top, box.right};
    case Turn::flip_horizontal:
      return Box{w - box.right, box.top, w - box.left, box.bottom};
    case Turn::flip_vertical:
      return Box{box.left, h - box.bottom, box.right, h - box.top};
  }
  return box;
}

// The box of the unturned picture of `size` that becomes `box` after `turns`.
Box unturned_box(Box box, Size size, const std::vector<Turn>& turns) {
  // Sizes before each turn, to undo them from the last.
  std::vector<Size> sizes{size};
  for (const Turn turn : turns) {
    Box ignored{};
    turned_box(ignored, size, turn);
    sizes.push_back(size);
  }
  for (std::size_t i = turns.size(); i-- > 0;) {
    const Size before = sizes[i];
    switch (turns[i]) {
      case Turn::rotate_90:  // inverse of (l, t, r, b) -> (h - b, l, h - t, r), h = before's height
        box = Box{box.top, before.height - box.right, box.bottom, before.height - box.left};
        break;
      case Turn::flip_horizontal:
      case Turn::flip_vertical: {
        Size s = before;
        box = turned_box(box, s, turns[i]);
        break;
      }
    }
  }
  return box;
}

// A vector picture: the trim box and the fit are decided on the working rendering; each side
// renders the document at the scale that makes that box the fitted size, reads only the box, and
// applies the same near-white removal to it.
class VectorSource : public IconSource {
 public:
  VectorSource(VectorOrigin origin, Box content, IconSettings settings)
      : origin_(std::move(origin)), content_(content), settings_(std::move(settings)) {
    // The source outlives the make whose removal memory the settings may name; it never uses one.
    settings_.memory = nullptr;
  }

  int longer_side() const override { return 0; }

 protected:
  // Each side is rendered from the document on its own.
  bool sides_apart() const override { return true; }

  Image make_square(int side) const override {
    const Size fitted = fitted_size(content_.width(), content_.height(), Size{side, side});
    const double k = content_.width() >= content_.height()
                         ? double(fitted.width) / content_.width()
                         : double(fitted.height) / content_.height();
    const double scale = origin_.scale * k;
    // The turned canvas at this scale, and the fitted box in it.
    Size canvas = rendered_size(scale);
    for (const Turn turn : origin_.turns) {
      Box ignored{};
      turned_box(ignored, canvas, turn);
    }
    const int left = std::clamp(int(std::lround(content_.left * k)), 0,
                                std::max(0, canvas.width - fitted.width));
    const int top = std::clamp(int(std::lround(content_.top * k)), 0,
                               std::max(0, canvas.height - fitted.height));
    const Box box{left, top, std::min(canvas.width, left + fitted.width),
                  std::min(canvas.height, top + fitted.height)};
    const Image region = apply_turns(
        render_vector(origin_.document, scale, unturned_box(box, canvas, origin_.turns)),
        origin_.turns);
    if (plain_removal(settings_)) {
      return detail::paste_centered(region, Size{side, side},
                                    detail::white_limit(settings_.tolerance));
    }
    // Removal choices are points on the working rendering: they go to the same place in this
    // rendering of the box; those outside the box have nothing here to choose.
    RemovalOptions removal = settings_.removal;
    std::vector<RemovalChoice> inside;
    for (const RemovalChoice& choice : removal.choices) {
      const int x = static_cast<int>(std::floor((choice.x + 0.5) * k)) - box.left;
      const int y = static_cast<int>(std::floor((choice.y + 0.5) * k)) - box.top;
      if (x >= 0 && y >= 0 && x < region.width() && y < region.height()) {
        inside.push_back({x, y, choice.verb});
      }
    }
    removal.choices = std::move(inside);
    const Image removed =
        detail::RemovedRows(region, settings_.tolerance, removal).image().packed();
    return pad_to_square(removed, side);
  }

 private:
  Size rendered_size(double scale) const { return vector_rendered_size(origin_.document, scale); }

  VectorOrigin origin_;
  Box content_;
  IconSettings settings_;
};

}  // namespace

Image apply_turns(Image img, const std::vector<Turn>& turns) {
  for (const Turn turn : turns) {
    switch (turn) {
      case Turn::rotate_90:
        img = rotate_90_clockwise(img);
        break;
      case Turn::flip_horizontal:
        img = mirror_left_right(img);
        break;
      case Turn::flip_vertical:
        img = mirror_top_bottom(img);
        break;
    }
  }
  return img;
}

Image IconSource::square(int side) const {
  if (side < 1) {
    throw std::invalid_argument("An icon needs at least one pixel.");
  }
  std::unique_lock lock(mutex_);
  const auto found = squares_.find(side);
  if (found != squares_.end()) {
    return found->second;
  }
  auto framed = [&] {
    return framing_.active()
               ? frame_square(make_square(framed_inner_side(side, framing_)), side, framing_)
               : make_square(side);
  };
  if (sides_apart()) {
    // Made from the source on its own: other sides are made meanwhile.
    lock.unlock();
    Image made = framed();
    lock.lock();
    return squares_.try_emplace(side, std::move(made)).first->second;
  }
  Image made = framed();
  squares_.emplace(side, made);
  return made;
}

Image IconSource::subject_square(int side) const {
  if (side < 1) {
    throw std::invalid_argument("An icon needs at least one pixel.");
  }
  if (!framing_.active()) {
    return square(side);
  }
  std::unique_lock lock(mutex_);
  return make_square(side);
}

std::vector<std::uint8_t> IconSource::png(int side) const {
  {
    const std::lock_guard lock(png_mutex_);
    const auto found = pngs_.find(side);
    if (found != pngs_.end()) {
      return found->second;
    }
  }
  // Encoded without the lock, so that other sides are encoded meanwhile.
  std::vector<std::uint8_t> bytes = encode_png(square(side));
  const std::lock_guard lock(png_mutex_);
  return pngs_.try_emplace(side, std::move(bytes)).first->second;
}

void IconSource::prepare(std::vector<int> sides, std::vector<int> png_sides) const {
  sides.insert(sides.end(), png_sides.begin(), png_sides.end());
  std::sort(sides.begin(), sides.end(), std::greater<>());
  sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
  std::sort(png_sides.begin(), png_sides.end(), std::greater<>());
  png_sides.erase(std::unique(png_sides.begin(), png_sides.end()), png_sides.end());
  if (sides_apart()) {
    // Each side is made and encoded by one job, the largest first.
    run_jobs(sides.size(), [&](std::size_t i) {
      const int side = sides[i];
      if (std::binary_search(png_sides.begin(), png_sides.end(), side, std::greater<>())) {
        (void)png(side);  // makes the square too
      } else {
        (void)square(side);
      }
    });
    return;
  }
  for (const int side : sides) {
    (void)square(side);
  }
  run_jobs(png_sides.size(), [&](std::size_t i) { (void)png(png_sides[i]); });
}

void IconSource::remember(int side, Image square) {
  const std::lock_guard lock(mutex_);
  squares_.insert_or_assign(side, std::move(square));
}

std::shared_ptr<IconSource> IconSource::from_picture(const Image& working,
                                                     const IconSettings& settings,
                                                     const std::optional<Image>& icon) {
  const Processed processed = remove_near_white(cropped_picture(working, settings), settings);
  auto source =
      std::make_shared<PictureSource>(processed.picture.view(processed.content), processed.limit);
  source->set_framing(settings.framing);
  const std::optional<Size> target = target_size(settings.size_mode);
  if (icon && target && Size{icon->width(), icon->height()} == *target &&
      !settings.framing.active()) {
    source->adopt(*icon);
  }
  return source;
}

std::shared_ptr<IconSource> IconSource::from_vector(const Image& working,
                                                    const VectorOrigin& origin,
                                                    const IconSettings& settings) {
  detail::require_pixels(working);
  const std::optional<Box> crop =
      crop_rule(working.width(), working.height(), settings.crop_percent, settings.size_mode);
  const Processed processed = remove_near_white(cropped_picture(working, settings), settings);
  Box content = processed.content;
  if (crop) {
    content = Box{content.left + crop->left, content.top + crop->top, content.right + crop->left,
                  content.bottom + crop->top};
  }
  auto source = std::make_shared<VectorSource>(origin, content, settings);
  source->set_framing(settings.framing);
  return source;
}

std::shared_ptr<IconSource> IconSource::from_icon(const Image& icon) {
  detail::require_pixels(icon);
  return std::make_shared<IconFitSource>(icon);
}

}  // namespace glimmora::imaging
