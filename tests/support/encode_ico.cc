#include "support/encode_ico.h"

#include <stdexcept>

#include "support/byte_order.h"

namespace pic2bmp::test {

IconEntry BmpIconEntry(const RgbaImage& image, const BmpOptions& options) {
  if (options.compression != BmpCompression::kRgb && options.compression != BmpCompression::kBitfields) {
    throw std::invalid_argument("an icon's BMP entry is uncompressed");
  }
  const std::vector<uint8_t> bmp = EncodeBmp(image, options);
  std::vector<uint8_t> dib(bmp.begin() + 14, bmp.end());
  const int64_t doubled = int64_t{image.height} * 2;
  if (options.header_size == 12) {
    PutLe(dib, 6, static_cast<uint32_t>(doubled), 2);
  } else {
    PutLe(dib, 8, static_cast<uint32_t>(options.top_down ? -doubled : doubled), 4);
  }
  const size_t stride = (size_t{image.width} + 31) / 32 * 4;
  // In the colour rows' order.
  for (uint32_t row = 0; row < image.height; ++row) {
    const uint32_t y = options.top_down ? row : image.height - 1 - row;
    std::vector<uint8_t> mask(stride);
    for (uint32_t x = 0; x < image.width; ++x) {
      if (image.at(x, y)[3] == 0) mask[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    dib.insert(dib.end(), mask.begin(), mask.end());
  }
  return {dib, image.width, image.height, 1, options.bits};
}

IconEntry PngIconEntry(const RgbaImage& image, const PngOptions& options) {
  return {EncodePng(image, options), image.width, image.height, 1, 32};
}

std::vector<uint8_t> EncodeIco(const std::vector<IconEntry>& entries, uint16_t type) {
  std::vector<uint8_t> out;
  AppendLe(out, 0, 2);
  AppendLe(out, type, 2);
  AppendLe(out, static_cast<uint32_t>(entries.size()), 2);
  size_t offset = IconEntryStart(entries.size());
  for (const IconEntry& entry : entries) {
    out.push_back(static_cast<uint8_t>(entry.width));  // 256 as 0
    out.push_back(static_cast<uint8_t>(entry.height));
    out.push_back(0);  // colours in the palette; 0 for none or 256 and more
    out.push_back(0);
    AppendLe(out, entry.planes, 2);
    AppendLe(out, entry.bits, 2);
    AppendLe(out, static_cast<uint32_t>(entry.data.size()), 4);
    AppendLe(out, static_cast<uint32_t>(offset), 4);
    offset += entry.data.size();
  }
  for (const IconEntry& entry : entries) out.insert(out.end(), entry.data.begin(), entry.data.end());
  return out;
}

}  // namespace pic2bmp::test
