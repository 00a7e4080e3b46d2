#pragma once

// For tests of the writer and the renderer: bitmaps whose every pixel
// differs, bitmaps of one colour, and the file the writer must make of them.

#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/colour.h"

namespace pic2bmp::test {

// Writes row `y` of `bitmap` with colours that differ in every pixel, so
// that a swapped channel, row or column shows.
void DrawPatternRow(Bitmap& bitmap, int32_t y);
// A width x height picture drawn so in every row.
Picture PatternPicture(int32_t width, int32_t height);

// A new bitmap of width x height pixels, every pixel `colour`. A size that
// is zero or negative gives an empty bitmap.
Bitmap MakeFilledBitmap(int32_t width, int32_t height, Colour colour);

// The bytes of the BMP file of `bitmap`: its header, then its pixel array as
// it is.
std::vector<uint8_t> BmpFileOf(const Bitmap& bitmap);

}  // namespace pic2bmp::test
