// A picture's failure, its text the reason on the picture's one failure line.
#pragma once

#include <stdexcept>

namespace glimmora::cli {

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace glimmora::cli
