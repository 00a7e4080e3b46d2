#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

enum class PngColour { kGrey, kGreyAlpha, kRgb, kRgba, kPalette };

struct PngOptions {
  PngColour colour = PngColour::kRgba;
  // 1, 2, 4, 8 or 16, as the colour type allows. Grey values are the red
  // channel scaled to the depth; a depth below 8 keeps only what it can hold.
  int bit_depth = 8;
  bool interlaced = false;
  // Grey and truecolour: a tRNS chunk naming the colour of the picture's
  // clear (alpha 0) pixels, which must all share that colour and be the only
  // ones not opaque. A palette picture gets its tRNS whenever it needs one.
  bool colour_key = false;
};

// Encodes with libspng. A palette holds the picture's distinct colours, in
// the order they first occur. Throws std::invalid_argument when the picture
// does not fit the options.
std::vector<uint8_t> EncodePng(const RgbaImage& image, const PngOptions& options = {});

// A PNG taken apart into its chunks, to be changed and put together again.
struct PngChunk {
  std::string type;
  std::vector<uint8_t> data;
};
std::vector<PngChunk> SplitPng(const std::vector<uint8_t>& png);
// Writes the signature and the chunks, each with its correct CRC.
std::vector<uint8_t> JoinPng(const std::vector<PngChunk>& chunks);
// The PNG with `change` applied to the data of every chunk of `type`.
std::vector<uint8_t> WithPngChunk(const std::vector<uint8_t>& png, const std::string& type,
                                  const std::function<void(std::vector<uint8_t>&)>& change);
// The PNG with `extra` inserted before its first chunk of type `before`.
std::vector<uint8_t> WithPngChunksBefore(const std::vector<uint8_t>& png, const std::string& before,
                                         const std::vector<PngChunk>& extra);

// The PNG with the CRC of its first chunk of `type` made wrong.
std::vector<uint8_t> WithPngCrcBroken(std::vector<uint8_t> png, const std::string& type);

// An animated PNG whose default image, the IDAT, is `first` and is also the
// first frame; `second` follows as a second frame in fdAT chunks.
std::vector<uint8_t> EncodeApng(const RgbaImage& first, const RgbaImage& second);

}  // namespace pic2bmp::test
