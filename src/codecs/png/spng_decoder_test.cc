#include "codecs/png/spng_decoder.h"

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

  // A damaged ancillary chunk counts as much as a damaged pixel.
  auto text = test::JoinPng(chunks);
  text = test::WithPngChunksBefore(text, "IEND", {{"tEXt", {'a', 0, 'b'}}});
  text[text.size() - 12 - 4] ^= 1;  // the tEXt CRC, just before IEND
  EXPECT_THAT(DecodeErrorOf(text), FailsWith(DecodeFailure::kCorrupt));
}

TEST(SpngDecoderTest, RefusesACompressedTextThatInflatesBeyondTheBound) {
  // The image data of a blank 2048 x 1024 grey picture is a zlib stream of
  // 2 MiB that takes a few kilobytes: reused as the text of a zTXt chunk.
  const auto blank = test::SplitPng(EncodePng(RgbaImage(2048, 1024), {PngColour::kGrey}));
  PngChunk text{"zTXt", {'k', 0, 0}};
  for (const auto& chunk : blank) {
    if (chunk.type == "IDAT") text.data.insert(text.data.end(), chunk.data.begin(), chunk.data.end());
  }
  ASSERT_LT(text.data.size(), 64u << 10);
  const auto png = EncodePng(test::TestPattern(4, 4));
  EXPECT_THAT(DecodeErrorOf(test::WithPngChunksBefore(png, "IDAT", {text})),
              FailsSaying(DecodeFailure::kRefusedByLimit,
                          "PNG refused: its text, profile and other kept chunks exceed 1 MiB each, or 64 MiB or 1000 "
                          "chunks in all"));
}

TEST(SpngDecoderTest, KeepsChunksOnlyWithinTheLimitsGiven) {
  std::vector<uint8_t> text(5000, 'a');
  text[1] = 0;  // the keyword "a" ends here
  const auto png = test::WithPngChunksBefore(EncodePng(test::TestPattern(4, 4)), "IDAT",
                                                std::vector<PngChunk>(3, PngChunk{"tEXt", text}));
  EXPECT_EQ(DecodeErrorOf(png), std::nullopt);
  EXPECT_EQ(DecodeErrorOf(png, {.max_chunk_cache_bytes = 16000}), std::nullopt);
  EXPECT_THAT(DecodeErrorOf(png, {.max_chunk_cache_bytes = 14000}), FailsWith(DecodeFailure::kRefusedByLimit));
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
