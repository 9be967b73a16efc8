// The owner of an open file descriptor: it closes the descriptor when it goes away.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace glimmora {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }

  // Closes the descriptor now and returns the error of the close, or 0. A write that the kernel
  // buffered can fail only here, so a caller that writes must look at the result.
  int close() {
    if (fd_ < 0)
      return 0;
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

  // Gives the descriptor up to a new owner (a folder stream, say) and returns it.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

  // Closes the descriptor, ignoring the outcome.
  void reset() {
    if (fd_ >= 0)
      ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

}  // namespace glimmora
