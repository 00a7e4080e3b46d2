#include "support/pattern_bitmap.h"

#include <algorithm>

#include "imaging/bmp_writer.h"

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

std::vector<uint8_t> BmpFileOf(const Bitmap& bitmap) {
  const BmpHeader header = EncodeBmpHeader(bitmap);
  const auto pixels = bitmap.pixel_array();
  std::vector<uint8_t> bytes(header.size() + pixels.size());
  std::copy(pixels.begin(), pixels.end(), std::copy(header.begin(), header.end(), bytes.begin()));
  return bytes;
}

}  // namespace pic2bmp::test
