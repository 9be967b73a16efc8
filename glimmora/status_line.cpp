/*
 * Keeps passing messages in a list over one saved steady text, so that ending the newest uncovers
 * the one before it.
 */
#include "glimmora/status_line.h"

#include <algorithm>

namespace glimmora {

void StatusLine::set(const std::string& text) {
  passing_.clear();
  var_.set(text);
}

void StatusLine::show(const std::string& text) {
  if (var_.get() != text) {
    var_.set(text);
  }
}

void StatusLine::pass(Passer who, const std::string& text) {
  // Saved only for the first passing message: later, the variable may hold another passer's text.
  if (passing_.empty()) {
    steady_ = var_.get();
  }
  const auto mine = std::find_if(passing_.begin(), passing_.end(),
                                 [who](const auto& message) { return message.first == who; });
  if (mine != passing_.end()) {
    passing_.erase(mine);
  }
  passing_.emplace_back(who, text);
  show(text);
}

void StatusLine::come_back(Passer who) {
  const auto mine = std::find_if(passing_.begin(), passing_.end(),
                                 [who](const auto& message) { return message.first == who; });
  if (mine == passing_.end()) {
    return;
  }
  // A message that is not the newest, or was overwritten through the variable, leaves the list
  // without changing the line.
  const bool shown = mine + 1 == passing_.end() && var_.get() == mine->second;
  passing_.erase(mine);
  if (shown) {
    show(passing_.empty() ? steady_ : passing_.back().second);
  }
}

}  // namespace glimmora
