#pragma once

#include <cstdint>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

enum class TiffColour { kGrey, kGreyAlpha, kRgb, kRgba, kPalette };
enum class TiffCompression { kNone, kLzw, kDeflate, kPackBits, kJpeg };

struct TiffOptions {
  TiffColour colour = TiffColour::kRgba;
  // 8 or 16; grey and palette pictures also 1, 2 or 4.
  int bits = 8;
  TiffCompression compression = TiffCompression::kNone;
  bool tiled = false;            // 16 x 16 tiles instead of strips
  bool separate_planes = false;  // one plane per sample instead of interleaved
  bool big_endian = false;
  // 1 to 8 (top-left, top-right, bottom-right, bottom-left: where row 0
  // starts; 5 to 8, left-top, right-top, right-bottom, left-bottom: the same
  // with row 0 a column of the picture): the rows and columns are stored so
  // that the picture still shows as `image`.
  uint16_t orientation = 1;
  // Alpha stored associated (the colours premultiplied here) instead of
  // unassociated.
  bool associated_alpha = false;
  // The whole picture in one strip instead of strips of about 8 KiB.
  bool one_strip = false;
  // Strips of this many rows, when not 0 and not one strip.
  uint32_t rows_per_strip = 0;
};

// Encodes with libtiff into memory: grey from the red channel, a palette of
// the distinct colours; JPEG at quality 90, 8-bit RGB or grey only.
// Throws std::invalid_argument.
std::vector<uint8_t> EncodeTiff(const RgbaImage& image, const TiffOptions& options = {});

// `tiff` with the value of `tag` in its first directory replaced by `value`,
// the entry's one value, as a SHORT or a LONG as it was stored (a SHORT made
// a LONG for a value that needs one), in the file's byte order. Throws
// std::invalid_argument when there is no such entry of one value.
std::vector<uint8_t> WithTiffValue(std::vector<uint8_t> tiff, uint16_t tag, uint32_t value);

// Samples of any depth and kind, as they are, uncompressed: in one strip
// or in tiles, of each plane.
struct TiffSamples {
  uint32_t width = 1;
  uint32_t height = 1;
  int bits = 8;  // 1 to 64
  uint16_t sample_format = 1;  // SAMPLEFORMAT_UINT, _INT or _IEEEFP
  uint16_t photometric = 1;  // PHOTOMETRIC_MINISBLACK, _RGB, _SEPARATED, ...
  uint16_t samples_per_pixel = 1;
  // The last sample is unassociated alpha.
  bool alpha = false;
  bool separate_planes = false;  // one plane per sample instead of interleaved
  bool tiled = false;            // 16 x 16 tiles instead of a strip
  uint16_t orientation = 1;      // written as it is: the samples are not moved
  // Each sample's bits, pixel-interleaved, top row first: a float's bit
  // pattern (std::bit_cast) for floating-point samples. Depths of 16, 24, 32
  // and 64 bits are written in the file's byte order, others packed most
  // significant bit first, each row starting a new byte.
  std::vector<uint64_t> values;
  // Written into the directory in place of "none" once the strip is, for a
  // picture whose compression libtiff would not write: the strip holds the
  // samples uncompressed all the same.
  uint16_t claimed_compression = 1;
  // Written in place of the height when not 0: the one strip claims that
  // many rows and holds `height`.
  uint32_t claimed_height = 0;
};

// Throws std::invalid_argument.
std::vector<uint8_t> EncodeTiffSamples(const TiffSamples& samples);

// A white bilevel picture in CCITT group 4, in one strip: a few kilobytes
// however large it is.
std::vector<uint8_t> EncodeBlankFaxTiff(uint32_t width, uint32_t height);

// A 16-bit RGB picture with `extra_samples` more samples per pixel, in one
// deflate strip that holds nothing: a small file whose strip claims
// width x height x (3 + extra_samples) x 2 bytes.
std::vector<uint8_t> EncodeTiffClaimingALargeStrip(uint32_t width, uint32_t height, uint16_t extra_samples);

}  // namespace pic2bmp::test
