#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"

namespace pic2bmp {

// A BITMAPFILEHEADER (14 bytes) and a BITMAPINFOHEADER (40 bytes).
inline constexpr size_t kBmpHeaderSize = 54;
using BmpHeader = std::array<uint8_t, kBmpHeaderSize>;

// Whether the file for `bitmap` stays within the 4 GiB that BMP sizes hold.
bool FitsInBmpFile(const Bitmap& bitmap);

// The header of a 24-bit, uncompressed, bottom-up BMP file at 96 dpi whose
// pixel array is `bitmap`'s as it is. `bitmap` must fit in a BMP file.
BmpHeader EncodeBmpHeader(const Bitmap& bitmap);

}  // namespace pic2bmp
