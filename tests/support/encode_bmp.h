#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

enum class BmpCompression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,
  kAlphaBitfields = 6,
  // What 3 and 4 mean under an OS/2 2.x header.
  kOs2Huffman1D = 3,
  kOs2Rle24 = 4,
};

struct BmpOptions {
  uint16_t bits = 24;  // 1, 4, 8, 16, 24 or 32
  BmpCompression compression = BmpCompression::kRgb;
  // 12 (core), 40, 52, 56, 108 or 124; or OS/2 2.x's 64, or 16 to 60 when
  // cut short after a field.
  uint32_t header_size = 40;
  bool top_down = false;
  // Red, green, blue and alpha masks for the bit-field compressions; with
  // 32-bit kRgb only the alpha mask is written (in headers of 56 bytes up).
  std::array<uint32_t, 4> masks{};
  // The number of palette entries written and declared; 0 writes the full
  // table of 2^bits and declares 0, as most writers do.
  uint32_t colours_used = 0;
  // In an OS/2 2.x header: how the rows are recorded and the colours
  // encoded. 0 is all OS/2 defines for either.
  uint16_t os2_recording = 0;
  uint32_t os2_colour_encoding = 0;
};

// Writes a BMP by hand. Indexed pictures get a palette of their distinct
// colours in the order they first occur; run-length data uses runs for
// repeats and absolute mode for the rest, ending each row with an
// end-of-line and the picture with an end-of-bitmap. 32-bit kRgb stores the
// alpha in the fourth byte. Throws std::invalid_argument.
std::vector<uint8_t> EncodeBmp(const RgbaImage& image, const BmpOptions& options = {});

// A BMP with `pixel_data` as its pixel array, for run-length streams and
// damaged data written by hand. The palette holds red, green, blue (alpha
// ignored).
std::vector<uint8_t> AssembleBmp(uint32_t width, uint32_t height, const BmpOptions& options,
                                 const std::vector<Rgba>& palette, const std::vector<uint8_t>& pixel_data);

}  // namespace pic2bmp::test
