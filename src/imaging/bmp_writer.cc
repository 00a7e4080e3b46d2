#include "imaging/bmp_writer.h"

#include <cstdint>

namespace pic2bmp {
namespace {

constexpr uint32_t kPixelsPerMetreAt96Dpi = 3780;

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool FitsInBmpFile(const Bitmap& bitmap) {
  return bitmap.pixel_array().size() <= UINT32_MAX - kBmpHeaderSize;
}

BmpHeader EncodeBmpHeader(const Bitmap& bitmap) {
  const auto pixel_bytes = static_cast<uint32_t>(bitmap.pixel_array().size());
  BmpHeader header{};
  uint8_t* file = header.data();
  file[0] = 'B';
  file[1] = 'M';
  Put32(file + 2, kBmpHeaderSize + pixel_bytes);  // bfSize
  Put32(file + 10, kBmpHeaderSize);              // bfOffBits; bytes 6..9 reserved
  uint8_t* info = file + 14;
  Put32(info, 40);                                      // biSize
  Put32(info + 4, static_cast<uint32_t>(bitmap.width()));
  Put32(info + 8, static_cast<uint32_t>(bitmap.height()));  // positive: bottom row first
  Put16(info + 12, 1);                                  // biPlanes
  Put16(info + 14, 24);                                 // biBitCount
  Put32(info + 16, 0);                                  // biCompression: BI_RGB
  Put32(info + 20, pixel_bytes);                        // biSizeImage
  Put32(info + 24, kPixelsPerMetreAt96Dpi);
  Put32(info + 28, kPixelsPerMetreAt96Dpi);
  // biClrUsed and biClrImportant stay 0: no palette.
  return header;
}

}  // namespace pic2bmp
