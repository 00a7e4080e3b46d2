#pragma once

#include <cstdint>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

// An uncompressed, one-strip, 8-bit RGB TIFF of `image`, with its alpha as
// an unassociated extra sample when `alpha` (else the alpha is dropped).
// Encodes without libtiff.
std::vector<uint8_t> PlainTiff(const RgbaImage& image, bool alpha);

// A little-endian TIFF, classic or BigTIFF, put together entry by entry,
// for directories no encoder writes: any count, values anywhere, many
// entries over the same bytes. The directory is written last, its entries
// in the order of their tags.
class HandTiff {
 public:
  static constexpr uint16_t kByte = 1, kShort = 3, kLong = 4;

  explicit HandTiff(bool big_tiff = false);
  // Appends `bytes` to the file; returns where they start.
  uint32_t Append(const std::vector<uint8_t>& bytes);
  // An entry whose `value` is its value (when its values fit in the entry's
  // last field, of four bytes or eight in a BigTIFF) or where its values
  // start.
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint64_t value);
  // The values appended (or held in the entry when they fit), and their
  // entry.
  void Values(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values);
  // The same for `count` copies of one value, however many.
  void Repeated(uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
  std::vector<uint8_t> Finish() const;

 private:
  struct Field {
    uint16_t tag, type;
    uint32_t count;
    uint64_t value;
  };
  bool big_tiff_;
  std::vector<uint8_t> bytes_;
  std::vector<Field> fields_;
};

// A zlib stream of `count` zero bytes that inflates 1032 times over, as
// far as deflate goes: one literal, then matches of 258 bytes at a distance
// of 1, each in two bits.
std::vector<uint8_t> ZlibZeros(uint64_t count);

// A 1 x 1 grey picture whose directory holds `tags` private tags beside its
// own, each an array of `array_bytes` bytes, all of them the same bytes of
// the file: a file of about `array_bytes` whose directory holds `tags`
// times as much.
std::vector<uint8_t> TiffWithTagsOverOneArray(uint32_t tags, uint32_t array_bytes, bool big_tiff = false);

// An 8-bit grey picture of `width` x `height` with `planes` samples a pixel
// (the grey and planes - 1 extra), one plane after another, a strip a row:
// height x planes strips, all of them the same `width` bytes of the file,
// their offsets and byte counts stored as values of `table_type` (kByte,
// kShort or kLong): a file little more than its strip tables.
std::vector<uint8_t> TiffOfManyStrips(uint32_t width, uint32_t height, uint16_t planes, uint16_t table_type);

// A picture of zeros in deflate strips, each strip one zlib stream
// (ZlibZeros): the strips all the same bytes when `shared`, one after
// another otherwise.
struct ZeroTiff {
  uint32_t width = 1;
  uint32_t height = 1;
  int bits = 8;
  uint16_t sample_format = 1;  // SAMPLEFORMAT_UINT, _IEEEFP, ...
  uint16_t photometric = 1;    // PHOTOMETRIC_MINISBLACK or _RGB
  uint16_t samples_per_pixel = 1;
  // The first sample after the colour is unassociated alpha (the others,
  // when there are any, are unspecified).
  bool alpha = false;
  uint32_t rows_per_strip = 1;
  uint16_t orientation = 1;
  bool shared = false;
};
std::vector<uint8_t> ZeroTiffBytes(const ZeroTiff& picture);

}  // namespace pic2bmp::test
