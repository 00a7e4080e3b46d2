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

// A white bilevel picture in CCITT group 4, in one strip: a few kilobytes
// however large it is.
std::vector<uint8_t> EncodeBlankFaxTiff(uint32_t width, uint32_t height);

// A 16-bit RGB picture with `extra_samples` more samples per pixel, in one
// deflate strip that holds nothing: a small file whose strip claims
// width x height x (3 + extra_samples) x 2 bytes.
std::vector<uint8_t> EncodeTiffClaimingALargeStrip(uint32_t width, uint32_t height, uint16_t extra_samples);

}  // namespace pic2bmp::testing
