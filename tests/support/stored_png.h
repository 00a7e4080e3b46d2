#pragma once

#include <cstdint>
#include <vector>

namespace pic2bmp::test {

// A PNG as its header declares it, with its rows of samples given as they
// are stored (filter bytes are added): any colour type and bit depth.
struct PngLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bit_depth = 8;
  uint8_t colour_type = 6;          // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  std::vector<uint8_t> palette;     // PLTE: red, green, blue per entry
  std::vector<uint8_t> transparency;  // tRNS as stored
  // Rows of packed samples, no filter bytes; fewer than the height make a
  // picture whose data ends early.
  std::vector<uint8_t> rows;
};

// Encodes without zlib: the data is deflate's stored blocks, which every
// inflater reads. Small pictures for tests only.
std::vector<uint8_t> StoredPng(const PngLayout& layout);

}  // namespace pic2bmp::test
