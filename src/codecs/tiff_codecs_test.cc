// The compressions libtiff reads through other libraries: LZMA, ZSTD, WebP
// and LERC (with its own Deflate and ZSTD passes). Debian's libtiff has them,
// and the Windows program's is built with the same
// (scripts/build-windows-libraries), so these run in both suites: a TIFF that
// converts on Linux converts under Windows too. libtiff writes each picture.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/decode_all.h"
#include "support/rgba_image.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

using test::RgbaImage;

struct CodecCase {
  std::string name;
  uint16_t compression;
  uint16_t samples;  // 1 grey (the red channel), 3 RGB, 4 RGBA
  uint16_t bits;     // 8 or 16
  bool big_endian;
  std::function<void(TIFF*)> codec_fields;
  // The largest difference a channel may show: 0 but for lossy WebP.
  int tolerance = 0;
  friend void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.name; }
};

// Writes `image` in one of the compressions, in strips, through a file:
// libtiff opens files on both systems alike.
std::vector<uint8_t> WriteTiff(const RgbaImage& image, const CodecCase& c) {
  test::TempDir folder;
  const std::string path = (folder / "picture.tif").string();
  TIFF* tif = TIFFOpen(path.c_str(), c.big_endian ? "wb" : "wl");
  if (!tif) throw std::runtime_error("libtiff cannot write " + path);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  if (c.samples == 4) {
    const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
  }
  TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
  if (c.codec_fields) c.codec_fields(tif);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
  bool written = true;
  for (uint32_t y = 0; y < image.height; ++y) {
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < image.width; ++x) {
      for (uint16_t s = 0; s < c.samples; ++s) {
        const uint8_t value = image.at(x, y)[s];
        if (c.bits == 8) {
          row.push_back(value);
        } else {
          // 16-bit samples in the machine's byte order; libtiff swaps them
          // for a big-endian file.
          const uint16_t wide = static_cast<uint16_t>(value * 257);
          row.insert(row.end(), reinterpret_cast<const uint8_t*>(&wide), reinterpret_cast<const uint8_t*>(&wide) + 2);
        }
      }
    }
    written &= TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  if (!written) throw std::runtime_error("libtiff refused to write the picture in " + c.name);
  return test::ReadFile(path);
}

class TiffCodecTest : public ::testing::TestWithParam<CodecCase> {};

std::vector<CodecCase> Cases() {
  const auto set = [](uint32_t tag, int value) { return [=](TIFF* tif) { TIFFSetField(tif, tag, value); }; };
  return {
      {"lzma_rgb", COMPRESSION_LZMA, 3, 8, false, {}},
      {"lzma_grey16_big_endian", COMPRESSION_LZMA, 1, 16, true, set(TIFFTAG_LZMAPRESET, 9)},
      {"zstd_rgb", COMPRESSION_ZSTD, 3, 8, false, {}},
      {"zstd_rgba16_big_endian", COMPRESSION_ZSTD, 4, 16, true, set(TIFFTAG_ZSTD_LEVEL, 19)},
      {"webp_lossless_rgb", COMPRESSION_WEBP, 3, 8, false, set(TIFFTAG_WEBP_LOSSLESS, 1)},
      {"webp_lossless_rgba", COMPRESSION_WEBP, 4, 8, false, set(TIFFTAG_WEBP_LOSSLESS, 1)},
      // Smooth gradients stay close in lossy WebP.
      {"webp_lossy_rgb", COMPRESSION_WEBP, 3, 8, false, set(TIFFTAG_WEBP_LEVEL, 90), 16},
      {"lerc_grey", COMPRESSION_LERC, 1, 8, false, {}},
      {"lerc_deflate_rgb", COMPRESSION_LERC, 3, 8, false, set(TIFFTAG_LERC_ADD_COMPRESSION, LERC_ADD_COMPRESSION_DEFLATE)},
      {"lerc_zstd_rgb16_big_endian", COMPRESSION_LERC, 3, 16, true,
       set(TIFFTAG_LERC_ADD_COMPRESSION, LERC_ADD_COMPRESSION_ZSTD)},
  };
}

TEST_P(TiffCodecTest, ReadsThePixels) {
  const CodecCase& c = GetParam();
  // Opaque, so that every channel is compared as stored; grey from red.
  RgbaImage expected = test::TestPattern(45, 29);
  if (c.samples == 1) {
    for (uint32_t y = 0; y < expected.height; ++y) {
      for (uint32_t x = 0; x < expected.width; ++x) expected.at(x, y)[1] = expected.at(x, y)[2] = expected.at(x, y)[0];
    }
  }
  const RgbaImage decoded = test::DecodeBytes(WriteTiff(expected, c));
  EXPECT_LE(test::MaxDifference(decoded, expected), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Codecs, TiffCodecTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pic2bmp
