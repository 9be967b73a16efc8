// ByteMap: one byte per pixel of a picture (the fill's and the removal's marks), in a buffer whose
// bytes start unwritten, so that the pass that first writes it can be split across threads
// instead of zeroing it on one beforehand. Internal to imaging/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "glimmora/imaging/threads.h"

namespace glimmora::imaging::detail {

// An allocator whose elements start unwritten: a large buffer is then first written by the pass
// that fills it, split across threads, instead of being zeroed on one thread beforehand.
template <class T>
struct UnwrittenAllocator {
  using value_type = T;
  UnwrittenAllocator() = default;
  template <class U>
  explicit UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const UnwrittenAllocator&, const UnwrittenAllocator&) { return true; }
};

// One byte per pixel, row after row.
using ByteMap = std::vector<std::uint8_t, UnwrittenAllocator<std::uint8_t>>;

// A ByteMap of width x height zeros, written in row bands across threads.
inline ByteMap zeroed_bytes(int width, int height) {
  ByteMap bytes(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0));
  parallel_rows(height, bytes.size(), [&](int first, int end) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(first) * width,
              bytes.begin() + static_cast<std::ptrdiff_t>(end) * width, std::uint8_t{0});
  });
  return bytes;
}

}  // namespace glimmora::imaging::detail
