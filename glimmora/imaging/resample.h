// Lanczos3 resampling of RGBA images, on premultiplied alpha.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "glimmora/imaging/image.h"

namespace glimmora::imaging {

// Resizes to exactly width x height with Lanczos3, premultiplying alpha around the resize.
[[nodiscard]] Image resize_lanczos(const Image& src, int width, int height);

namespace detail {

// A picture whose rows are made when they are read, so that a resample of it never needs the
// whole picture in memory.
class RowSource {
 public:
  // Makes rows for one thread; each row stays valid until the next one is asked for.
  class Reader {
   public:
    virtual ~Reader() = default;
    // The width() pixels of row y, 0 <= y < height().
    virtual const std::uint8_t* row(int y) = 0;
  };

  virtual ~RowSource() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual std::unique_ptr<Reader> reader() const = 0;
};

// As resample with NO_WHITE_REMOVAL, reading the rows from `src`.
[[nodiscard]] Image resample(const RowSource& src, int width, int height);

// `src` resized to exactly width x height with Lanczos3 on premultiplied alpha, treating the
// pixels that near-white removal with `limit` would clear as transparent. Large reductions first
// average whole blocks of pixels (premultiplied) so that the Lanczos step works on a small image.
[[nodiscard]] Image resample(const Image& src, int width, int height, std::int64_t limit);

// Pixels that near-white removal leaves as they are, as stretches of rows: row y's are
// spans[row_start[y]] to spans[row_start[y + 1]] - 1, each the columns [first, second), left to
// right and apart.
struct KeptPixels {
  std::vector<std::size_t> row_start;
  std::vector<std::pair<int, int>> spans;

  [[nodiscard]] bool empty() const { return spans.empty(); }
  // Whether pixel (x, y) is kept.
  [[nodiscard]] bool holds(int x, int y) const;
  // The kept pixels of `box`, in the coordinates of a view of it.
  [[nodiscard]] KeptPixels within(const Box& box) const;
};

// As resample with `limit`, but the pixels `kept` holds count with their own alpha.
[[nodiscard]] Image resample(const Image& src, int width, int height, std::int64_t limit,
                             const KeptPixels& kept);

// As resample, but gives up and returns nothing as soon as it reads a pixel whose squared
// distance to white is at most `limit`, whatever its alpha: the result stands for a picture in
// which near-white removal has nothing to do.
[[nodiscard]] std::optional<Image> resample_without_near_white(const Image& src, int width,
                                                               int height, std::int64_t limit);

}  // namespace detail

}  // namespace glimmora::imaging
