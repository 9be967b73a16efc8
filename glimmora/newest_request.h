// The newest of a series of requests, handed from the UI thread to the worker: a request that
// comes while an earlier one still waits for the worker replaces it, so that only the newest
// settings are ever made, however fast the requests come.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace glimmora {

template <class T>
class NewestRequest {
 public:
  // A request taken by the worker, with its number (1 for the first one offered).
  struct Taken {
    T request;
    std::uint64_t number = 0;
  };

  // Stores `request` as the newest, numbered one past the one before. True when no request was
  // waiting: the caller then schedules one task that takes it. False when an earlier request
  // was still waiting: it is replaced, and the task already scheduled for it takes this one.
  bool offer(T request) {
    std::lock_guard lock(mutex_);
    const bool none_waiting = !waiting_.has_value();
    waiting_ = Taken{std::move(request), ++newest_};
    return none_waiting;
  }

  // Takes the waiting request out; none when nothing waits.
  std::optional<Taken> take() {
    std::lock_guard lock(mutex_);
    std::optional<Taken> taken = std::move(waiting_);
    waiting_.reset();
    return taken;
  }

  // The number of the newest request offered (0 before the first): a result made for an older
  // number has been superseded.
  [[nodiscard]] std::uint64_t newest() const {
    std::lock_guard lock(mutex_);
    return newest_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<Taken> waiting_;
  std::uint64_t newest_ = 0;
};

}  // namespace glimmora
