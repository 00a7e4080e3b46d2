#pragma once

// For tests of the writer: bitmaps whose every pixel differs, and the file
// the writer must make of them.

#include <cstdint>
#include <vector>

#include "platform/bitmap.h"

namespace pic2bmp::test {

// Writes row `y` of `bitmap` with colours that differ in every pixel, so
// that a swapped channel, row or column shows.
void DrawPatternRow(Bitmap& bitmap, int32_t y);
// A width x height picture drawn so in every row.
Picture PatternPicture(int32_t width, int32_t height);

// The bytes of the BMP file of `bitmap`: its header, then its pixel array as
// it is.
std::vector<uint8_t> BmpFileOf(const Bitmap& bitmap);

}  // namespace pic2bmp::test
