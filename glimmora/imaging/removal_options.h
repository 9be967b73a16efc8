// Where near-white is removed and how its edges are cut: the two switches of the white removal.
#pragma once

#include <optional>
#include <string_view>

namespace glimmora::imaging {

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

// The removal settings; the defaults are the plain global hard cut.
struct RemovalOptions {
  Background background = Background::all;
  Edges edges = Edges::hard;
  bool operator==(const RemovalOptions&) const = default;
};

// The names glimmora-cli uses: "all", "border", "hard", "smooth".
[[nodiscard]] std::string_view to_string(Background background);
[[nodiscard]] std::string_view to_string(Edges edges);
[[nodiscard]] std::optional<Background> background_from_string(std::string_view name);
[[nodiscard]] std::optional<Edges> edges_from_string(std::string_view name);

}  // namespace glimmora::imaging
