#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

struct PnmOptions {
  // 1 to 6: plain and raw PBM, PGM, PPM; 7: PAM.
  int type = 6;
  // Samples are scaled from 8 bits to it: round(v * maxval / 255). PBM has
  // none: a pixel is black (1) when its red is below 128.
  uint32_t maxval = 255;
  // PAM's tuple type, which gives its depth; empty writes no TUPLTYPE line
  // and `depth` instead.
  std::string tuple_type = "RGB_ALPHA";
  unsigned depth = 4;
  // Written as a comment line after the signature, when not empty.
  std::string comment = {};
};

// Writes a Netpbm picture by hand. PGM and grey PAMs take the red channel.
std::vector<uint8_t> EncodePnm(const RgbaImage& image, const PnmOptions& options = {});

}  // namespace pic2bmp::test
