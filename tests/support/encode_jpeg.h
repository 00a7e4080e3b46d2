#pragma once

#include <cstdint>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

enum class JpegSubsampling { k444, k422, k420, k440, k411 };
// kGrey keeps only the luminance; kCmyk writes Adobe-style inverted CMYK
// (stored as YCCK), made from the colours so that they come back the same.
enum class JpegColour { kRgb, kGrey, kCmyk };

struct JpegOptions {
  int quality = 95;
  JpegSubsampling subsampling = JpegSubsampling::k444;
  JpegColour colour = JpegColour::kRgb;
  bool progressive = false;
  // Arithmetic coding instead of Huffman's.
  bool arithmetic = false;
  // MCUs between restart markers; 0 writes none.
  unsigned restart_interval = 0;
};

// Encodes with TurboJPEG; alpha is dropped. Arithmetic coding and restart
// markers, which TurboJPEG does not write, come from rewriting its file
// with libjpeg, coefficient for coefficient. Throws std::runtime_error.
std::vector<uint8_t> EncodeJpeg(const RgbaImage& image, const JpegOptions& options = {});

}  // namespace pic2bmp::test
