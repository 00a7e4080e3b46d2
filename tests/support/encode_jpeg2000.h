#pragma once

#include <cstdint>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

enum class Jpeg2000Colour { kGrey, kGreyAlpha, kRgb, kRgba };

struct Jpeg2000Options {
  Jpeg2000Colour colour = Jpeg2000Colour::kRgb;
  // A bare J2K codestream instead of a JP2 file.
  bool codestream = false;
  // 1 to 16 bits a sample: an 8-bit value v is stored as its high bits
  // below 8, as v repeated into the low bits above.
  int bits = 8;
  bool is_signed = false;
  // Lossy (the 9/7 wavelet, about 20:1) instead of lossless.
  bool lossy = false;
  // Square tiles of this side; 0 for one tile.
  uint32_t tile = 0;
  // 0: as many as the picture's size allows, up to OpenJPEG's default of 6.
  int resolutions = 0;
  int layers = 1;
  // The colour components sampled at one in `subsampling` columns and rows
  // (chroma as an RGB picture does not have it, for the refusal).
  uint32_t subsampling = 1;
};

// Encodes with OpenJPEG into memory: grey from the red channel; the alpha
// of a JP2 file named by its channel definition box. Throws
// std::invalid_argument.
std::vector<uint8_t> EncodeJpeg2000(const RgbaImage& image, const Jpeg2000Options& options = {});

}  // namespace pic2bmp::test
