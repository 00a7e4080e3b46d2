#pragma once

#include <cstdint>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::testing {

enum class TiffColour { kGrey, kGreyAlpha, kRgb, kRgba, kPalette };
enum class TiffCompression { kNone, kLzw, kDeflate, kPackBits };

struct TiffOptions {
  TiffColour colour = TiffColour::kRgba;
  // 8 or 16; grey and palette pictures also 1, 2 or 4.
  int bits = 8;
  TiffCompression compression = TiffCompression::kNone;
  bool tiled = false;            // 16 x 16 tiles instead of strips
  bool separate_planes = false;  // one plane per sample instead of interleaved
  bool big_endian = false;
  // 1 to 4 (top-left, top-right, bottom-right, bottom-left): the rows and
  // columns are stored so that the picture still shows as `image`.
  uint16_t orientation = 1;
  // Alpha stored associated (the colours premultiplied here) instead of
  // unassociated.
  bool associated_alpha = false;
  // The whole picture in one strip instead of strips of about 8 KiB.
  bool one_strip = false;
};

// Encodes with libtiff into memory: grey from the red channel, a palette of
// the distinct colours.
// Throws std::invalid_argument.
std::vector<uint8_t> EncodeTiff(const RgbaImage& image, const TiffOptions& options = {});

}  // namespace pic2bmp::testing
