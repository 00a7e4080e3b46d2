#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace pic2bmp::test {

// One picture of palette indices.
struct GifLayout {
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> palette;  // 256 entries of red, green, blue
  std::vector<uint8_t> indices;  // width * height, top row first
  std::optional<uint8_t> transparent;
};

// Encodes without giflib: every index is written as a literal code, with a
// clear code before the code size would grow, which every LZW reader takes.
std::vector<uint8_t> PlainGif(const GifLayout& layout);

}  // namespace pic2bmp::test
