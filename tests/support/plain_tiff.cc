#include "support/plain_tiff.h"

#include "support/byte_order.h"

namespace pic2bmp::test {

std::vector<uint8_t> PlainTiff(const RgbaImage& image, bool alpha) {
  const uint32_t channels = alpha ? 4 : 3;
  const uint32_t entries = alpha ? 11 : 10;
  const uint32_t depths_at = 8 + 2 + entries * 12 + 4;
  const uint32_t pixels_at = depths_at + channels * 2;
  const uint32_t pixel_bytes = image.width * image.height * channels;

  std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
  AppendLe(tiff, 8, 4);
  AppendLe(tiff, entries, 2);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    AppendLe(tiff, tag, 2);
    AppendLe(tiff, type, 2);
    AppendLe(tiff, count, 4);
    if (type == 3 && count == 1) {
      AppendLe(tiff, value, 2);
      AppendLe(tiff, 0, 2);
    } else {
      AppendLe(tiff, value, 4);
    }
  };
  constexpr uint16_t kShort = 3, kLong = 4;
  entry(256, kLong, 1, image.width);
  entry(257, kLong, 1, image.height);
  entry(258, kShort, channels, depths_at);  // bits per sample, stored after the directory
  entry(259, kShort, 1, 1);                 // no compression
  entry(262, kShort, 1, 2);                 // RGB
  entry(273, kLong, 1, pixels_at);
  entry(277, kShort, 1, channels);
  entry(278, kLong, 1, image.height);
  entry(279, kLong, 1, pixel_bytes);
  entry(284, kShort, 1, 1);  // samples interleaved
  if (alpha) entry(338, kShort, 1, 2);  // the extra sample is unassociated alpha
  AppendLe(tiff, 0, 4);  // no further directory
  for (uint32_t c = 0; c < channels; ++c) AppendLe(tiff, 8, 2);
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    tiff.insert(tiff.end(), image.rgba.begin() + static_cast<ptrdiff_t>(i),
                image.rgba.begin() + static_cast<ptrdiff_t>(i + channels));
  }
  return tiff;
}

}  // namespace pic2bmp::test
