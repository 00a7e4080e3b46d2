#include "support/bmp_file.h"

namespace pic2bmp::test {
namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

}  // namespace

std::optional<Bmp24> ParseBmp24(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return std::nullopt;
  if (U32(bytes, 2) != bytes.size() || U32(bytes, 10) != 54 || U32(bytes, 14) != 40) return std::nullopt;
  const auto width = static_cast<int32_t>(U32(bytes, 18));
  const auto height = static_cast<int32_t>(U32(bytes, 22));
  if (width <= 0 || height <= 0 || U16(bytes, 26) != 1 || U16(bytes, 28) != 24 || U32(bytes, 30) != 0) {
    return std::nullopt;
  }
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  if (bytes.size() != 54 + stride * height || U32(bytes, 34) != stride * height) return std::nullopt;
  Bmp24 bmp{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* stored = &bytes[54 + stride * static_cast<size_t>(height - 1 - y)];
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* pixel = &bmp.rgb[(static_cast<size_t>(y) * width + x) * 3];
      pixel[0] = stored[x * 3 + 2];
      pixel[1] = stored[x * 3 + 1];
      pixel[2] = stored[x * 3];
    }
  }
  return bmp;
}

std::optional<std::string> NotOneOf(const std::vector<uint8_t>& bytes, const BitmapsBySize& bitmaps) {
  const auto bmp = ParseBmp24(bytes);
  if (!bmp) return "not a whole bitmap: " + std::to_string(bytes.size()) + " bytes";
  const auto it = bitmaps.find({bmp->width, bmp->height});
  if (it == bitmaps.end() || it->second != bmp->rgb) {
    return "a bitmap of none of the pictures, " + std::to_string(bmp->width) + " x " + std::to_string(bmp->height);
  }
  return std::nullopt;
}

}  // namespace pic2bmp::test
