#include "support/pattern_bitmap.h"

#include <algorithm>
#include <cstring>

#include "imaging/picture_writer.h"

namespace pic2bmp::test {

void DrawPatternRow(Bitmap& bitmap, int32_t y) {
  for (int32_t x = 0; x < bitmap.width(); ++x) {
    uint8_t* p = bitmap.row(y) + 3 * x;
    p[0] = static_cast<uint8_t>(40 * x + 3);   // blue
    p[1] = static_cast<uint8_t>(50 * y + 7);   // green
    p[2] = static_cast<uint8_t>(x * y + 11);   // red
  }
}

Picture PatternPicture(int32_t width, int32_t height) {
  Bitmap bitmap(width, height);
  for (int32_t y = 0; y < height; ++y) DrawPatternRow(bitmap, y);
  return MakePicture(std::move(bitmap));
}

Bitmap MakeFilledBitmap(int32_t width, int32_t height, Colour colour) {
  if (width <= 0 || height <= 0) return Bitmap();
  Bitmap bitmap(width, height);
  const Rgb rgb = RgbOf(colour);
  uint8_t* first = bitmap.row(0);
  for (int32_t x = 0; x < width; ++x) {
    first[3 * x] = rgb.b;
    first[3 * x + 1] = rgb.g;
    first[3 * x + 2] = rgb.r;
  }
  for (int32_t y = 1; y < height; ++y) std::memcpy(bitmap.row(y), first, static_cast<size_t>(width) * 3);
  return bitmap;
}

std::vector<uint8_t> BmpFileOf(const Bitmap& bitmap) {
  const BmpHeader header = EncodeBmpHeader(bitmap);
  const auto pixels = bitmap.pixel_array();
  std::vector<uint8_t> bytes(header.size() + pixels.size());
  std::copy(pixels.begin(), pixels.end(), std::copy(header.begin(), header.end(), bytes.begin()));
  return bytes;
}

}  // namespace pic2bmp::test
