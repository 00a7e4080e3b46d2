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
  // The LZW minimum code size. At 8 every index is written as a literal
  // code, with a clear code before the code size would grow, which every
  // LZW reader takes; at any other, 2 to 12, as a GIF writer compresses
  // them (from 9, as giflib cannot).
  uint8_t code_size = 8;
  // False leaves the palette out: the file has no colour table at all.
  bool colour_table = true;
};

// Encodes without giflib.
std::vector<uint8_t> PlainGif(const GifLayout& layout);

}  // namespace pic2bmp::test
