#pragma once

#include <cstdint>
#include <optional>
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

}  // namespace pic2bmp::test
