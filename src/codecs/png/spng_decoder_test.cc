#include "codecs/png/png_reading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/decode_all.h"
#include "support/encode_png.h"
#include "support/rgba_image.h"

namespace pic2bmp {
namespace {

using test::DecodeBytes;
using test::DecodeErrorOf;
using test::EncodePng;
using test::FailsSaying;
using test::FailsWith;
using test::GreyLevels;
using test::MakeImage;
using test::PngChunk;
using test::PngColour;
using test::PngOptions;
using test::Rgba;
using test::RgbaImage;

// Clear pixels (alpha 0) of one key colour among opaque ones, none of which
// has that colour.
RgbaImage KeyedImage(uint32_t width, uint32_t height, bool grey) {
  return MakeImage(width, height, [&](uint32_t x, uint32_t y) {
    if ((x + y) % 4 == 0) return grey ? Rgba{255, 255, 255, 0} : Rgba{10, 200, 30, 0};
    const auto v = static_cast<uint8_t>(x * 20 + y);
    return grey ? Rgba{v, v, v, 255} : Rgba{v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(y * 9), 255};
  });
}

struct PngCase {
  std::string name;
  PngOptions options;
  RgbaImage image;
  bool has_alpha;
  friend void PrintTo(const PngCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<PngCase> Cases() {
  std::vector<PngCase> cases;
  for (bool interlaced : {false, true}) {
    // Odd sizes leave some Adam7 passes partly filled.
    auto add = [&](std::string name, PngColour colour, int bits, RgbaImage image, bool has_alpha, bool key = false) {
      cases.push_back(
          {name + (interlaced ? "_adam7" : ""), {colour, bits, interlaced, key}, std::move(image), has_alpha});
    };
    for (int bits : {1, 2, 4, 8, 16}) {
      add("grey" + std::to_string(bits), PngColour::kGrey, bits, GreyLevels(13, 11, bits), false);
    }
    add("grey_alpha8", PngColour::kGreyAlpha, 8, GreyLevels(13, 11, 8, true), true);
    add("grey_alpha16", PngColour::kGreyAlpha, 16, GreyLevels(13, 11, 8, true), true);
    add("rgb8", PngColour::kRgb, 8, test::TestPattern(13, 11), false);
    add("rgb16", PngColour::kRgb, 16, test::TestPattern(13, 11), false);
    add("rgba8", PngColour::kRgba, 8, test::TestPattern(13, 11, true), true);
    add("rgba16", PngColour::kRgba, 16, test::TestPattern(13, 11, true), true);
    add("palette1", PngColour::kPalette, 1, test::FewColours(13, 11, 2), false);
    add("palette2", PngColour::kPalette, 2, test::FewColours(13, 11, 4), false);
    add("palette4", PngColour::kPalette, 4, test::FewColours(13, 11, 16), false);
    add("palette8", PngColour::kPalette, 8, test::FewColours(17, 16, 256), false);
    add("palette_trns", PngColour::kPalette, 4, test::FewColours(13, 11, 9, true), true);
    add("grey_key8", PngColour::kGrey, 8, KeyedImage(13, 11, true), true, true);
    add("grey_key16", PngColour::kGrey, 16, KeyedImage(13, 11, true), true, true);
    add("rgb_key8", PngColour::kRgb, 8, KeyedImage(13, 11, false), true, true);
    add("rgb_key16", PngColour::kRgb, 16, KeyedImage(13, 11, false), true, true);
    add("one_pixel", PngColour::kRgba, 8, test::TestPattern(1, 1, true), true);
    add("thin", PngColour::kRgb, 8, test::TestPattern(3, 2), false);
  }
  return cases;
}

class SpngVariantTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(SpngVariantTest, DecodesThePixelsAsStored) {
  const PngCase& c = GetParam();
  const auto png = EncodePng(c.image, c.options);
  MemorySource source(png);
  const auto decoder = OpenSpngDecoder(source, {});
  EXPECT_EQ(decoder->info().width, c.image.width);
  EXPECT_EQ(decoder->info().height, c.image.height);
  EXPECT_EQ(decoder->info().format, ImageFormat::kPng);
  EXPECT_EQ(decoder->info().has_alpha, c.has_alpha);
  EXPECT_EQ(test::DecodeAll(*decoder), c.image);
}

INSTANTIATE_TEST_SUITE_P(AllColourTypes, SpngVariantTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(SpngDecoderTest, IgnoresGammaSoTheStoredColoursComeBack) {
  const RgbaImage image = test::TestPattern(8, 8);
  const auto png = EncodePng(image, {PngColour::kRgb});
  // gAMA 1.0: a decoder applying it for a 2.2 display would brighten mid-tones.
  const auto with_gamma = test::WithPngChunksBefore(png, "IDAT", {{"gAMA", {0x00, 0x01, 0x86, 0xA0}}});
  EXPECT_EQ(DecodeBytes(with_gamma), image);
}

TEST(SpngDecoderTest, AnimatedPngGivesItsFirstFrame) {
  const RgbaImage first = test::TestPattern(9, 7, true);
  const RgbaImage second = MakeImage(9, 7, [](uint32_t, uint32_t) { return Rgba{255, 0, 0, 255}; });
  EXPECT_EQ(DecodeBytes(test::EncodeApng(first, second)), first);
}

TEST(SpngDecoderTest, RefusesDamagedData) {
  const auto png = EncodePng(test::TestPattern(40, 30), {PngColour::kRgb});
  auto chunks = test::SplitPng(png);
  const auto idat = std::find_if(chunks.begin(), chunks.end(), [](const PngChunk& c) { return c.type == "IDAT"; });
  ASSERT_NE(idat, chunks.end());
  const size_t idat_data_at = [&] {  // in the file: signature, then the chunks before IDAT
    size_t at = 8;
    for (auto it = chunks.begin(); it != idat; ++it) at += 12 + it->data.size();
    return at + 8;
  }();

  auto bad_crc = png;
  bad_crc[idat_data_at + idat->data.size() / 2] ^= 0x40;
  EXPECT_THAT(DecodeErrorOf(bad_crc), FailsWith(DecodeFailure::kCorrupt));

  // The same damage with the CRC made to match: now zlib has to notice.
  auto bad_stream = chunks;
  for (auto& c : bad_stream) {
    if (c.type == "IDAT") std::fill(c.data.begin() + 2, c.data.end() - 4, 0xFF);
  }
  EXPECT_THAT(DecodeErrorOf(test::JoinPng(bad_stream)), FailsWith(DecodeFailure::kCorrupt));
}

TEST(SpngDecoderTest, RefusesADamagedCriticalChunk) {
  const auto png = EncodePng(test::FewColours(13, 11, 4), {PngColour::kPalette, 2});
  for (const char* type : {"IHDR", "PLTE", "IDAT", "IEND"}) {
    SCOPED_TRACE(type);
    EXPECT_THAT(DecodeErrorOf(test::WithPngCrcBroken(png, type)),
                FailsSaying(DecodeFailure::kCorrupt, "PNG corrupt: invalid chunk checksum"));
  }
}

// A zlib stream of 2 MiB that takes a few kilobytes: the image data of a
// blank 2048 x 1024 grey picture.
std::vector<uint8_t> TwoMebibytesDeflated() {
  for (const auto& chunk : test::SplitPng(EncodePng(RgbaImage(2048, 1024), {PngColour::kGrey}))) {
    if (chunk.type == "IDAT") return chunk.data;
  }
  return {};
}

TEST(SpngDecoderTest, SkipsAncillaryChunksThatAreDamagedEmptyOrTooLargeToKeep) {
  const RgbaImage image = test::TestPattern(9, 7);
  const auto png = EncodePng(image, {PngColour::kRgb});
  const auto before_data = [&](std::vector<PngChunk> chunks) { return test::WithPngChunksBefore(png, "IDAT", chunks); };
  const auto after_data = [&](std::vector<PngChunk> chunks) { return test::WithPngChunksBefore(png, "IEND", chunks); };
  // Every ancillary chunk type the format and its extensions name, all empty,
  // as in libpng's own test file of that name.
  std::vector<PngChunk> all_empty;
  for (const char* type : {"bKGD", "cHRM", "eXIf", "gAMA", "hIST", "iCCP", "iTXt", "oFFs", "pCAL", "pHYs", "sBIT",
                           "sCAL", "sPLT", "sTER", "sRGB", "tEXt", "tIME", "tRNS", "zTXt"}) {
    all_empty.push_back({type, {}});
  }
  const std::vector<uint8_t> huge = TwoMebibytesDeflated();
  ASSERT_LT(huge.size(), 64u << 10);
  PngChunk huge_text{"zTXt", {'k', 0, 0}};
  huge_text.data.insert(huge_text.data.end(), huge.begin(), huge.end());
  PngChunk huge_profile{"iCCP", {'k', 0, 0}};
  huge_profile.data.insert(huge_profile.data.end(), huge.begin(), huge.end());
  const struct {
    const char* name;
    std::vector<uint8_t> png;
  } cases[] = {
      {"empty eXIf", before_data({{"eXIf", {}}})},
      {"empty eXIf after the image data", after_data({{"eXIf", {}}})},
      {"every ancillary chunk empty", before_data(all_empty)},
      {"tEXt with a bad CRC", test::WithPngCrcBroken(before_data({{"tEXt", {'a', 0, 'b'}}}), "tEXt")},
      {"tEXt with a bad CRC after the image data",
       test::WithPngCrcBroken(after_data({{"tEXt", {'a', 0, 'b'}}}), "tEXt")},
      {"gAMA with a bad CRC", test::WithPngCrcBroken(before_data({{"gAMA", {0x00, 0x01, 0x86, 0xA0}}}), "gAMA")},
      {"zTXt that inflates to 2 MiB", before_data({huge_text})},
      {"iCCP that inflates to 2 MiB", before_data({huge_profile})},
      {"3000 tEXt chunks", before_data(std::vector<PngChunk>(3000, PngChunk{"tEXt", {'a', 0, 'b'}}))},
      {"tEXt of 2 MiB", before_data({{"tEXt", std::vector<uint8_t>(2 << 20, 'a')}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeErrorOf(c.png), std::nullopt);
    EXPECT_EQ(DecodeBytes(c.png), image);
  }
}

// libpng passes over a damaged tRNS with a warning, and so does this
// decoder: its pixels are drawn opaque rather than with a transparency that
// may be wrong.
TEST(SpngDecoderTest, DrawsAPictureWhoseTransparencyChunkIsDamagedOpaque) {
  const auto opaque = [](RgbaImage image) {
    for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    return image;
  };
  const RgbaImage palette = test::FewColours(13, 11, 9, true);
  const RgbaImage keyed = KeyedImage(13, 11, false);
  const auto palette_png = EncodePng(palette, {PngColour::kPalette, 4});
  const auto keyed_png = EncodePng(keyed, {PngColour::kRgb, 8, false, true});
  const struct {
    const char* name;
    std::vector<uint8_t> png;
    RgbaImage drawn;
  } cases[] = {
      {"palette, bad CRC", test::WithPngCrcBroken(palette_png, "tRNS"), opaque(palette)},
      {"colour key, bad CRC", test::WithPngCrcBroken(keyed_png, "tRNS"), opaque(keyed)},
      {"colour key, too short",
       test::WithPngChunk(keyed_png, "tRNS", [](std::vector<uint8_t>& data) { data.pop_back(); }), opaque(keyed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.png);
    const auto decoder = OpenSpngDecoder(source, {});
    EXPECT_FALSE(decoder->info().has_alpha);
    EXPECT_EQ(test::DecodeAll(*decoder), c.drawn);
    EXPECT_EQ(DecodeBytes(c.png), c.drawn);
  }
}

TEST(SpngDecoderTest, RefusesRowsWiderThanTheWorkingMemoryHolds) {
  // Rows of 2^28 pixels: the bitmap is within the pixel limit, but each row
  // takes a gigabyte as RGBA.
  const auto widened = [](const std::vector<uint8_t>& png) {
    return test::WithPngChunk(png, "IHDR", [](std::vector<uint8_t>& ihdr) {
      ihdr[0] = 0x10;
      ihdr[3] = 0;
    });
  };
  EXPECT_THAT(test::OpenErrorOf(widened(EncodePng(RgbaImage(1, 1)))),
              FailsSaying(DecodeFailure::kRefusedByLimit,
                          "PNG refused: a picture of 268435456 x 1 pixels needs 4096 MiB to be read in order, more "
                          "than the 256 MiB allowed"));
  EXPECT_THAT(test::OpenErrorOf(widened(EncodePng(RgbaImage(1, 1), {PngColour::kGrey, 1}))),
              FailsSaying(DecodeFailure::kRefusedByLimit,
                          "PNG refused: a picture of 268435456 x 1 pixels needs 2112 MiB to be read in order, more "
                          "than the 256 MiB allowed"));
  // Within a mebibyte: two filtered rows and two rows of RGBA, 16 bytes a
  // pixel for 8-bit RGBA.
  const DecodeLimits mebibyte{.max_working_bytes = 1 << 20};
  EXPECT_EQ(DecodeErrorOf(EncodePng(test::TestPattern(65535, 1, true)), mebibyte), std::nullopt);
  EXPECT_THAT(DecodeErrorOf(EncodePng(test::TestPattern(65536, 1, true)), mebibyte),
              FailsWith(DecodeFailure::kRefusedByLimit));
}

TEST(SpngDecoderTest, RefusesAFileTooShortForThePixelsItDeclares) {
  // Declared 8 bits deep instead of 1: the rows need 3878 bytes at best.
  const auto png = EncodePng(RgbaImage(2000, 2000), {PngColour::kGrey, 1});
  ASSERT_LT(png.size(), 2001u * 2000 / 1032);
  EXPECT_THAT(test::OpenErrorOf(test::WithPngChunk(png, "IHDR", [](std::vector<uint8_t>& ihdr) { ihdr[8] = 8; })),
              FailsWith(DecodeFailure::kTruncated));
}

}  // namespace
}  // namespace pic2bmp
