// StatusLine: the one owner of the window's status line. A steady message stays until the next
// one; a passing message (a load under way, the region under the pointer) covers it for a while,
// and when it ends the line comes back to what it covered, unless something was said since.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tk/variable.h"

namespace glimmora {

class StatusLine {
 public:
  // Who shows a passing message: each has at most one at a time.
  enum class Passer { load, hover };

  // Speaks through `var`, the variable the status label shows; it must outlive this.
  explicit StatusLine(tk::StringVar& var) : var_(var) {}

  // Says `text` steadily: the passing messages under way end without coming back.
  void set(const std::string& text);
  [[nodiscard]] std::string text() const { return var_.get(); }

  // Shows `text` for `who` in place of what the line says now (or of `who`'s earlier message).
  void pass(Passer who, const std::string& text);
  // Ends `who`'s passing message: the line shows the message under it again when `who`'s text
  // is still what it shows; when something else spoke since, that stays.
  void come_back(Passer who);

 private:
  // Writes `text` unless the line shows it already (a write wakes the label's trace).
  void show(const std::string& text);

  tk::StringVar& var_;
  // What the first passing message covered, and the passing messages, the newest last.
  std::string steady_;
  std::vector<std::pair<Passer, std::string>> passing_;
};

}  // namespace glimmora
