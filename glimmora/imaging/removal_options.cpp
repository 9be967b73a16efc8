/*
 * Turns the removal's switches into fixed words and back by exact comparison, so a word changed in
 * a to_string must change in its parser too; the views returned point at string literals and stay
 * valid.
 */
#include "glimmora/imaging/removal_options.h"

namespace glimmora::imaging {

// Every value but border comes out as "all", so a third enumerator would need its own case.
std::string_view to_string(Background background) {
  return background == Background::border ? "border" : "all";
}

std::string_view to_string(Edges edges) {
  return edges == Edges::smooth ? "smooth" : "hard";
}

std::string_view to_string(ChoiceVerb verb) {
  return verb == ChoiceVerb::keep ? "keep" : "remove";
}

std::optional<Background> background_from_string(std::string_view name) {
  if (name == "all") {
    return Background::all;
  }
  if (name == "border") {
    return Background::border;
  }
  // "Border" or an empty name ends here: no default is put in its place.
  return std::nullopt;
}

std::optional<Edges> edges_from_string(std::string_view name) {
  if (name == "hard") {
    return Edges::hard;
  }
  if (name == "smooth") {
    return Edges::smooth;
  }
  return std::nullopt;
}

// Shares its words with ChoiceVerb; only the argument's type tells them apart.
std::string_view to_string(Shadows shadows) {
  return shadows == Shadows::remove ? "remove" : "keep";
}

std::optional<Shadows> shadows_from_string(std::string_view name) {
  if (name == "keep") {
    return Shadows::keep;
  }
  if (name == "remove") {
    return Shadows::remove;
  }
  return std::nullopt;
}

}  // namespace glimmora::imaging
