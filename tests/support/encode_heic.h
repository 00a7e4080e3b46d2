#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

struct HeicOptions {
  // 8, or 10 or 12 (from a 16-bit PNG, heif-enc's -b).
  int bits = 8;
  // Lossless, chroma not subsampled; else lossy at quality 90 in 4:2:0.
  bool lossless = false;
  // The picture's alpha is kept; else it is coded opaque.
  bool alpha = true;
  // 1 to 8, the EXIF orientation of a JPEG (quality 100, no alpha) that
  // heif-enc turns into the file's rotation and mirror: the picture is
  // stored so that it shows as `image`. 1 codes it as it is, from a PNG.
  int orientation = 1;
  // The colours stored premultiplied by their alpha, as the file says
  // (heif-enc --premultiplied-alpha).
  bool premultiplied = false;
  // Coded in AV1 by aom (heif-enc -A): an AVIF file.
  bool av1 = false;
};

// Whether heif-enc and heif-convert (Debian's libheif-examples) are there
// to run: on Linux, or on Windows under Wine.
bool HeicEncoderInstalled();

// Encodes with heif-enc (x265) at test time. Throws std::runtime_error.
std::vector<uint8_t> EncodeHeic(const RgbaImage& image, const HeicOptions& options = {});

// Decodes with heif-convert, libheif's own tool, into 8-bit RGBA (a 16-bit
// PNG's samples cut to their high 8 bits). Throws std::runtime_error.
RgbaImage DecodeHeicWithLibheifTool(const std::vector<uint8_t>& heic);

// The brand `from` in the file's ftyp box, major or compatible, made `to`.
void RenameBrand(std::vector<uint8_t>& heic, const char* from, const char* to);

// `heic`, one coded image of one extent, with its data `copies` times over
// where there was one picture (at the end of its mdat).
std::vector<uint8_t> HeicWithRepeatedData(std::vector<uint8_t> heic, uint32_t copies);

// `heic`, a grid whose data is in the meta box's idat (as heif-enc writes a
// picture smaller than 64 x 64), with the canvas its data declares made
// `width` x `height`.
std::vector<uint8_t> HeicWithGridCanvas(std::vector<uint8_t> heic, uint16_t width, uint16_t height);

}  // namespace pic2bmp::test
