#include "glimmora/imaging/icns.h"

#include <map>
#include <stdexcept>

#include "glimmora/imaging/fit.h"
#include "glimmora/imaging/png.h"

namespace glimmora::imaging {

namespace {

// ICNS numbers are big-endian, unlike ICO's.
void put32_big_endian(std::vector<std::uint8_t>& out, std::size_t v) {
  if (v > 0xffffffffu) {
    throw std::length_error("an icns file cannot hold more than 4 GiB");
  }
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xff));
  }
}

// Byte by byte: GCC 12's -Wstringop-overflow misreads a range insert into a vector reserved
// just before, in Release builds.
void put_code(std::vector<std::uint8_t>& out, std::string_view code) {
  for (const char c : code) {
    out.push_back(static_cast<std::uint8_t>(c));
  }
}

// One channel of an "it32" entry, run-length coded: a byte c below 0x80 is followed by c + 1
// literal bytes; c from 0x80 repeats the next byte c - 125 times (runs of 3 to 130).
void put_channel_runs(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& channel) {
  std::size_t i = 0;
  const std::size_t n = channel.size();
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 130 && channel[i + run] == channel[i]) {
      ++run;
    }
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(run + 125));
      out.push_back(channel[i]);
      i += run;
      continue;
    }
    // Literals up to the next run of three, at most 128 of them.
    std::size_t end = i;
    while (end < n && end - i < 128 &&
           !(end + 2 < n && channel[end] == channel[end + 1] && channel[end] == channel[end + 2])) {
      ++end;
    }
    out.push_back(static_cast<std::uint8_t>(end - i - 1));
    out.insert(out.end(), channel.begin() + static_cast<std::ptrdiff_t>(i),
               channel.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  }
}

// The "it32" and "t8mk" entries' data for a square picture.
std::vector<std::uint8_t> classic_rgb(const Image& img) {
  std::vector<std::uint8_t> out = {0, 0, 0, 0};  // the 128 px type starts with four zero bytes
  std::vector<std::uint8_t> channel;
  channel.reserve(static_cast<std::size_t>(img.width()) * img.height());
  for (int c = 0; c < 3; ++c) {
    channel.clear();
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        channel.push_back(img.pixel(x, y)[c]);
      }
    }
    put_channel_runs(out, channel);
  }
  return out;
}

std::vector<std::uint8_t> classic_mask(const Image& img) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(img.width()) * img.height());
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      out.push_back(img.pixel(x, y)[3]);
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> encode_icns(const Image& img) {
  return encode_icns([&img](int side) { return fit_and_pad(img, Size{side, side}); });
}

std::vector<std::uint8_t> encode_icns(const SquareMaker& square) {
  return encode_icns(square, [&square](int side) { return encode_png(square(side)); });
}

std::vector<std::uint8_t> encode_icns(const SquareMaker& square, const PngMaker& png) {
  std::map<int, std::vector<std::uint8_t>> png_of_size;
  std::size_t total = 8;
  for (const IcnsType& type : ICNS_TYPES) {
    auto [it, made] = png_of_size.try_emplace(type.pixels);
    if (made) {
      it->second = png(type.pixels);
    }
    total += 8 + it->second.size();
  }
  const Image classic = square(ICNS_CLASSIC_SIZE);
  const std::pair<std::string_view, std::vector<std::uint8_t>> classic_entries[] = {
      {"it32", classic_rgb(classic)}, {"t8mk", classic_mask(classic)}};
  for (const auto& entry : classic_entries) {
    total += 8 + entry.second.size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(total);
  put_code(out, "icns");
  put32_big_endian(out, total);
  for (const IcnsType& type : ICNS_TYPES) {
    const std::vector<std::uint8_t>& png = png_of_size.at(type.pixels);
    put_code(out, type.code);
    put32_big_endian(out, 8 + png.size());  // the length counts the entry's own header
    out.insert(out.end(), png.begin(), png.end());
  }
  for (const auto& [code, data] : classic_entries) {
    put_code(out, code);
    put32_big_endian(out, 8 + data.size());
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

}  // namespace glimmora::imaging
