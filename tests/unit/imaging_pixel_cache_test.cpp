#include "glimmora/imaging/pixel_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>

namespace glimmora::imaging::detail {
namespace {

// A value that differs for every colour, so that an answer for the wrong colour shows.
std::uint32_t value_of(const std::uint8_t* px) {
  std::uint32_t colour;
  std::memcpy(&colour, px, sizeof colour);
  return colour * 2654435761u + 12345u;
}

std::array<std::uint8_t, 4> bytes_of(std::uint32_t colour) {
  std::array<std::uint8_t, 4> px;
  std::memcpy(px.data(), &colour, sizeof colour);
  return px;
}

// Empty slots must match no colour, also the colours whose bytes equal an empty slot's (all 0,
// or 1 in the first byte): each is worked out on first sight.
TEST(ImagingPixelCache, EmptySlotsAnswerNoColour) {
  for (const std::uint32_t colour : {0u, 1u, 0xFFFFFFFFu}) {
    PixelCache<std::uint32_t, 4> cache;
    int computed = 0;
    const std::array<std::uint8_t, 4> px = bytes_of(colour);
    const std::uint32_t got = cache.get(px.data(), [&](const std::uint8_t* p) {
      ++computed;
      return value_of(p);
    });
    EXPECT_EQ(got, value_of(px.data())) << colour;
    EXPECT_EQ(computed, 1) << colour;
  }
}

// Over random colours in a cache of four slots, where colours keep replacing one another, every
// answer is the colour's own value, and a colour asked again at once is not worked out again.
TEST(ImagingPixelCache, AnswersEachColoursOwnValueWhenSlotsAreShared) {
  std::mt19937 random(7);
  PixelCache<std::uint32_t, 2> cache;
  for (int round = 0; round < 2000; ++round) {
    // Few distinct colours, as in a background, with 0 and 1 among them.
    const std::uint32_t colour = random() % 3 == 0 ? random() % 2 : random() % 16 * 0x01010101u;
    const std::array<std::uint8_t, 4> px = bytes_of(colour);
    int computed = 0;
    auto compute = [&](const std::uint8_t* p) {
      ++computed;
      return value_of(p);
    };
    ASSERT_EQ(cache.get(px.data(), compute), value_of(px.data())) << round;
    ASSERT_EQ(cache.get(px.data(), compute), value_of(px.data())) << round;
    ASSERT_LE(computed, 1) << round;
  }
}

}  // namespace
}  // namespace glimmora::imaging::detail
