// Where near-white is removed and how its edges are cut: the two switches of the white removal.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace glimmora::imaging {

// How far into the subject, in pixels, smooth edges look for the rim mixed with the background.
inline constexpr int SMOOTH_RIM_WIDTH = 4;

// Which near-white pixels become transparent.
enum class Background {
  all,     // every near-white pixel, also white enclosed by the subject
  border,  // only near-white connected to the image's border
};

// How the pixels that are removed meet the subject.
enum class Edges {
  hard,    // removed pixels get alpha 0, every other pixel keeps its own
  smooth,  // removed pixels and the subject's rim are un-mixed from the background colour
};

// What becomes of a shadow the subject casts on the paper.
enum class Shadows {
  keep,    // it stays as the other pixels do
  remove,  // the paper darkened smoothly, with little change of hue, joined to the background,
           // becomes background
};

// What a choice does to its region.
enum class ChoiceVerb {
  remove,  // the region becomes background, as the border's background does
  keep,    // the region stays part of the subject, opaque
};

// A user's decision about one white region: the region of near-white pixels connected to the
// point (x, y), in the coordinates of the picture the removal is given. A point outside the
// picture or on a pixel that is not near-white chooses nothing.
struct RemovalChoice {
  int x = 0;
  int y = 0;
  ChoiceVerb verb = ChoiceVerb::remove;
  bool operator==(const RemovalChoice&) const = default;
};

// The removal settings; the defaults are the plain global hard cut.
struct RemovalOptions {
  // Callers that name only where and how get no choices.
  RemovalOptions(Background where = Background::all, Edges how = Edges::hard,
                 std::vector<RemovalChoice> chosen = {})
      : background(where), edges(how), choices(std::move(chosen)) {}

  Background background = Background::all;
  Edges edges = Edges::hard;
  // Applied in order after the removal has decided; a later choice on the same region wins.
  std::vector<RemovalChoice> choices;
  Shadows shadows = Shadows::keep;
  bool operator==(const RemovalOptions&) const = default;
};

// The names glimmora-cli uses: "all", "border", "hard", "smooth".
[[nodiscard]] std::string_view to_string(Background background);
[[nodiscard]] std::string_view to_string(Edges edges);
[[nodiscard]] std::optional<Background> background_from_string(std::string_view name);
[[nodiscard]] std::optional<Edges> edges_from_string(std::string_view name);
// "remove" and "keep".
[[nodiscard]] std::string_view to_string(ChoiceVerb verb);
[[nodiscard]] std::string_view to_string(Shadows shadows);
[[nodiscard]] std::optional<Shadows> shadows_from_string(std::string_view name);

}  // namespace glimmora::imaging
