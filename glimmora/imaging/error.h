// The one failure type that leaves the imaging core: which step failed, on which file, and why.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace glimmora::imaging {

class ImagingError : public std::runtime_error {
 public:
  // `message` is what() and speaks to the user; `path` may be empty (no file involved).
  ImagingError(std::string step, std::string path, const std::string& message)
      : std::runtime_error(message), step_(std::move(step)), path_(std::move(path)) {}

  // What was being done: "load", "encode", "orient", "start".
  [[nodiscard]] const std::string& step() const { return step_; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string step_;
  std::string path_;
};

// Why a file could not be opened as an image. A type of its own only so that reports name the
// failure as users have always seen it ("LoadError: ..."); the step is "load".
class LoadError : public ImagingError {
 public:
  LoadError(std::string path, const std::string& message)
      : ImagingError("load", std::move(path), message) {}
};

// `text` as a sentence with the library's detail in brackets when there is one:
// "text (detail)." or "text.".
[[nodiscard]] std::string with_detail(std::string_view text, std::string_view detail);

// libvips' text of a failure (`raw`, usually a VError's what()) as one line without trailing
// blanks; clears libvips' error buffer so that the next failure does not repeat it.
[[nodiscard]] std::string take_vips_error_text(std::string_view raw);

}  // namespace glimmora::imaging
