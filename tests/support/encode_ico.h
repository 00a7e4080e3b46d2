#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/encode_bmp.h"
#include "support/encode_png.h"
#include "support/rgba_image.h"

namespace pic2bmp::test {

// One picture of an icon or a cursor, and what its directory says of it.
struct IconEntry {
  std::vector<uint8_t> data;
  // As the directory stores them: 256 is written as 0.
  uint32_t width = 0;
  uint32_t height = 0;
  // An icon's planes and bits per pixel; a cursor's hot spot.
  uint16_t planes = 1;
  uint16_t bits = 32;
};

// `image` as EncodeBmp writes it with `options`, without its file header,
// the height in its info header doubled, and followed by its AND mask: a
// bit set (transparent) where the alpha is 0. The colours of transparent
// pixels are stored as they are. Throws std::invalid_argument for a
// run-length entry.
IconEntry BmpIconEntry(const RgbaImage& image, const BmpOptions& options = {});

// `image` as EncodePng writes it.
IconEntry PngIconEntry(const RgbaImage& image, const PngOptions& options = {});

// An icon (type 1) or a cursor (type 2): the directory, then the entries'
// data in the order given.
std::vector<uint8_t> EncodeIco(const std::vector<IconEntry>& entries, uint16_t type = 1);

// Where the first entry's data begins in a file of `count` entries.
inline size_t IconEntryStart(size_t count) { return 6 + 16 * count; }

}  // namespace pic2bmp::test
