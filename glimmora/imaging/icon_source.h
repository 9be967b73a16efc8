// Where every size of an icon set or export comes from: the processed picture at its own
// resolution, or, for a vector picture, the vector rendered at each size.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "glimmora/imaging/image.h"
#include "glimmora/imaging/pipeline.h"
#include "glimmora/imaging/svg.h"

namespace glimmora::imaging {

// A quarter turn or a mirror, as the working picture received them since it was opened.
enum class Turn { rotate_90, flip_horizontal, flip_vertical };

// `img` with `turns` applied in order.
[[nodiscard]] Image apply_turns(Image img, const std::vector<Turn>& turns);

// The vector a working picture was rendered from: the document, the scale of that rendering and
// the turns applied to it since.
struct VectorOrigin {
  VectorDocument document;
  double scale = 1.0;
  std::vector<Turn> turns;
};

// Makes each entry of a set: the picture fitted into a side x side square and centred on a
// transparent canvas of that side. Sides asked for more than once are made once.
class IconSource {
 public:
  // The picture `working` gives with `settings`: cropped by the crop rule of the settings' size
  // mode, near-white removed, trimmed; each side is fitted from it at its own resolution. `icon`,
  // when given, is make_icon's result for these settings: the side of its size mode is taken
  // from it instead of being fitted a second time.
  static std::shared_ptr<IconSource> from_picture(const Image& working,
                                                  const IconSettings& settings,
                                                  const std::optional<Image>& icon = std::nullopt);
  // As from_picture, with the geometry (crop, trim box, fit and centring) decided on `working`
  // (the rendering of `origin`), and each side rendered from the vector at that side.
  static std::shared_ptr<IconSource> from_vector(const Image& working, const VectorOrigin& origin,
                                                 const IconSettings& settings);
  // A finished icon: each side fitted from it (fit_and_pad).
  static std::shared_ptr<IconSource> from_icon(const Image& icon);

  virtual ~IconSource() = default;

  // The picture fitted into a side x side square and centred on a transparent square of that side;
  // with the settings' framing, fitted inside the margin and put on the plate.
  [[nodiscard]] Image square(int side) const;
  // The picture fitted into a side x side square without the margin and the plate, for layers
  // that frame it their own way.
  [[nodiscard]] Image subject_square(int side) const;
  // The margin and plate every square gets.
  [[nodiscard]] const Framing& framing() const { return framing_; }
  // The PNG file of square(side), encoded once.
  [[nodiscard]] std::vector<std::uint8_t> png(int side) const;
  // Makes the squares of `sides` largest first, so that each smaller one can be fitted from a
  // larger one rather than from the whole picture, then the PNG files of `png_sides` side by side
  // on the image's threads (the largest first, so that the threads finish close together).
  void prepare(std::vector<int> sides, std::vector<int> png_sides) const;
  // The longer side of the picture the sides are fitted from; 0 for a vector, which is never
  // enlarged.
  [[nodiscard]] virtual int longer_side() const = 0;

 protected:
  virtual Image make_square(int side) const = 0;
  // Whether make_square of one side needs no other side: the sides are then made side by side.
  virtual bool sides_apart() const { return false; }
  // Gives `square` for `side` from now on.
  void remember(int side, Image square);
  void set_framing(const Framing& framing) { framing_ = framing; }

 private:
  Framing framing_;
  mutable std::mutex mutex_;
  mutable std::map<int, Image> squares_;
  mutable std::mutex png_mutex_;
  mutable std::map<int, std::vector<std::uint8_t>> pngs_;
};

}  // namespace glimmora::imaging
