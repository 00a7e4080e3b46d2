#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pic2bmp::test {

// A 24-bit uncompressed BMP file taken apart independently of the program's
// own reader, so that tests check what is on disk rather than trusting it.
struct Bmp24 {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // top row first, 3 bytes a pixel, no padding

  const uint8_t* at(int32_t x, int32_t y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Null unless `bytes` is a well-formed bottom-up 24-bit BI_RGB BMP with a
// 40-byte info header and consistent sizes.
std::optional<Bmp24> ParseBmp24(const std::vector<uint8_t>& bytes);

// The bitmaps a file may hold while they replace each other, by their width
// and height, each as Bmp24's rgb.
using BitmapsBySize = std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>>;

// Why `bytes` are not one of `bitmaps` whole; nullopt when they are.
std::optional<std::string> NotOneOf(const std::vector<uint8_t>& bytes, const BitmapsBySize& bitmaps);

}  // namespace pic2bmp::test
