// A memo of one value per pixel colour, for work that depends on a pixel's four bytes alone and
// costs far more than a look-up: a background holds few distinct colours, so most pixels find
// their value already worked out. The background fill keeps what it learns of each colour in one,
// smooth edges the un-mixed pixel of each colour. Internal to imaging/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace glimmora::imaging::detail {

// 2^Bits slots, direct-mapped: a colour's slot is picked by a multiplicative hash of its four
// bytes, and a colour whose slot holds another one replaces it.
template <class Value, int Bits>
class PixelCache {
  static_assert(Bits >= 1 && Bits <= 20);

 public:
  PixelCache() { slots_[0].colour = 1; }  // see Slot

  // The value of `px`'s colour: remembered, or compute(px) remembered now.
  template <class Compute>
  const Value& get(const std::uint8_t* px, Compute&& compute) {
    std::uint32_t colour;
    std::memcpy(&colour, px, sizeof colour);
    Slot& slot = slots_[(colour * 0x9E3779B1u) >> (32 - Bits)];
    if (slot.colour != colour) {
      slot.value = compute(px);
      slot.colour = colour;
    }
    return slot.value;
  }

 private:
  // An empty slot holds a colour whose hash picks another slot, so that it matches no look-up
  // without a flag of its own: 0 lands on slot 0 only, and 1 on a slot other than 0.
  struct Slot {
    std::uint32_t colour = 0;
    Value value{};
  };
  std::array<Slot, std::size_t{1} << Bits> slots_{};
};

}  // namespace glimmora::imaging::detail
