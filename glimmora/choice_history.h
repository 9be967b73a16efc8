// The user's region choices in the order they were clicked, with what Undo took back for Redo.
#pragma once

#include <vector>

#include "glimmora/imaging/removal_options.h"

namespace glimmora {

class ChoiceHistory {
 public:
  // The choices in force, oldest first: what a make is given.
  [[nodiscard]] const std::vector<imaging::RemovalChoice>& choices() const { return choices_; }
  [[nodiscard]] bool can_undo() const { return !choices_.empty(); }
  [[nodiscard]] bool can_redo() const { return !undone_.empty(); }

  // A new click: it is in force from now on, and what Undo took back can no longer be redone.
  void add(const imaging::RemovalChoice& choice) {
    choices_.push_back(choice);
    undone_.clear();
  }
  // Takes back the latest choice; false when there is none.
  bool undo() {
    if (choices_.empty()) {
      return false;
    }
    undone_.push_back(choices_.back());
    choices_.pop_back();
    return true;
  }
  // Puts back the choice taken back last; false when there is none.
  bool redo() {
    if (undone_.empty()) {
      return false;
    }
    choices_.push_back(undone_.back());
    undone_.pop_back();
    return true;
  }
  // Forgets everything, as for another picture.
  void clear() {
    choices_.clear();
    undone_.clear();
  }

 private:
  std::vector<imaging::RemovalChoice> choices_;
  std::vector<imaging::RemovalChoice> undone_;  // the last one taken back at the end
};

}  // namespace glimmora
