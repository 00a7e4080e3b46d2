#include "codecs/format_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/bitmap.h"
#include "support/decode_all.h"
#include "support/encode_bmp.h"

namespace pic2bmp {
namespace {

using test::AssembleBmp;
using test::BmpCompression;
using test::BmpOptions;
using test::DecodeBytes;
using test::DecodeErrorOf;
using test::EncodeBmp;
using test::FailsSaying;
using test::MakeImage;
using test::Rgba;
using test::RgbaImage;

// Each channel rounded to what `bits` of it hold, as a decoder that widens
// back to 8 bits gives it; alpha set opaque unless `alpha_bits`.
RgbaImage Quantised(const RgbaImage& image, std::array<int, 4> bits) {
  auto quantise = [](uint8_t value, int b) {
    if (b == 0) return uint8_t{255};
    if (b >= 8) return value;
    const unsigned top = (1u << b) - 1;
    return static_cast<uint8_t>(((value * top + 127) / 255 * 255 + top / 2) / top);
  };
  return MakeImage(image.width, image.height, [&](uint32_t x, uint32_t y) {
    const Rgba p = image.pixel(x, y);
    return Rgba{quantise(p[0], bits[0]), quantise(p[1], bits[1]), quantise(p[2], bits[2]), quantise(p[3], bits[3])};
  });
}

RgbaImage Opaque(const RgbaImage& image) { return Quantised(image, {8, 8, 8, 0}); }

// A bitmap's pixels as an opaque picture.
RgbaImage ColoursOf(const Bitmap& bitmap) {
  return MakeImage(static_cast<uint32_t>(bitmap.width()), static_cast<uint32_t>(bitmap.height()),
                   [&](uint32_t x, uint32_t y) {
                     const uint8_t* bgr = bitmap.row(static_cast<int32_t>(y)) + 3 * x;
                     return Rgba{bgr[2], bgr[1], bgr[0], 255};
                   });
}

struct BmpCase {
  std::string name;
  BmpOptions options;
  RgbaImage image;
  RgbaImage expected;
  bool has_alpha;
  friend void PrintTo(const BmpCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<BmpCase> Cases() {
  const RgbaImage rgb = test::TestPattern(13, 7);
  const RgbaImage rgba = test::TestPattern(13, 7, true);
  const RgbaImage two = test::FewColours(13, 7, 2);
  const RgbaImage sixteen = test::FewColours(13, 7, 16);
  const RgbaImage many = test::FewColours(21, 13, 256);
  // Runs and single pixels side by side, for run-length and absolute mode.
  const RgbaImage runs = MakeImage(23, 9, [](uint32_t x, uint32_t y) {
    const unsigned i = x < 8 ? y % 3 : x < 12 ? (x + y) % 16 : x < 18 ? 5 : (x * y) % 16;
    return Rgba{static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 9), static_cast<uint8_t>(i * 3), 255};
  });
  using C = BmpCompression;
  std::vector<BmpCase> cases = {
      {"bits1", {1}, two, two, false},
      {"bits4", {4}, sixteen, sixteen, false},
      {"bits8", {8}, many, many, false},
      {"bits16", {16}, rgb, Quantised(rgb, {5, 5, 5, 0}), false},
      {"bits24", {24}, rgb, rgb, false},
      // The fourth byte holds the alpha but, without a mask naming it, is unused.
      {"bits32_fourth_byte_unused", {32}, rgba, Opaque(rgba), false},
      {"bits32_v5_alpha_mask", {32, C::kRgb, 124, false, {0, 0, 0, 0xFF000000}}, rgba, rgba, true},
      {"bitfields16_565",
       {16, C::kBitfields, 40, false, {0xF800, 0x07E0, 0x001F}},
       rgb,
       Quantised(rgb, {5, 6, 5, 0}),
       false},
      {"bitfields16_4444",
       {16, C::kBitfields, 56, false, {0x0F00, 0x00F0, 0x000F, 0xF000}},
       rgba,
       Quantised(rgba, {4, 4, 4, 4}),
       true},
      {"bitfields32_v4", {32, C::kBitfields, 108, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, rgba, rgba, true},
      {"bitfields32_bgr", {32, C::kBitfields, 40, false, {0xFF, 0xFF00, 0xFF0000}}, rgb, rgb, false},
      {"bitfields32_10bit", {32, C::kBitfields, 52, false, {0x3FF00000, 0x000FFC00, 0x000003FF}}, rgb, rgb, false},
      {"alphabitfields32", {32, C::kAlphaBitfields, 40, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, rgba, rgba, true},
      {"rle8", {8, C::kRle8}, runs, runs, true},
      {"rle4", {4, C::kRle4}, runs, runs, true},
      {"core_header_bits24", {24, C::kRgb, 12}, rgb, rgb, false},
      {"core_header_bits8", {8, C::kRgb, 12}, many, many, false},
      {"header52", {24, C::kRgb, 52}, rgb, rgb, false},
      {"header56", {24, C::kRgb, 56}, rgb, rgb, false},
      {"header108", {8, C::kRgb, 108}, many, many, false},
      {"header124", {24, C::kRgb, 124}, rgb, rgb, false},
      {"short_palette", {8, C::kRgb, 40, false, {}, 16}, sixteen, sixteen, false},
      {"one_pixel", {24}, test::TestPattern(1, 1), test::TestPattern(1, 1), false},
      // OS/2 2.x's header, whole and cut short after its bit depth, its
      // compression or its colour counts.
      {"os2_header64_bits24", {24, C::kRgb, 64}, rgb, rgb, false},
      {"os2_header64_bits8", {8, C::kRgb, 64}, many, many, false},
      {"os2_header64_bits1", {1, C::kRgb, 64}, two, two, false},
      {"os2_header64_rle8", {8, C::kRle8, 64}, runs, runs, true},
      {"os2_header64_rle4", {4, C::kRle4, 64}, runs, runs, true},
      {"os2_header16_bits8", {8, C::kRgb, 16}, many, many, false},
      {"os2_header20_rle8", {8, C::kRle8, 20}, runs, runs, true},
      {"os2_header36_short_palette", {8, C::kRgb, 36, false, {}, 16}, sixteen, sixteen, false},
  };
  for (const auto& base : std::vector<BmpCase>(cases)) {
    if (base.options.header_size == 12) continue;  // the core header's height is unsigned: never top-down
    BmpCase top_down = base;
    top_down.name += "_top_down";
    top_down.options.top_down = true;
    cases.push_back(top_down);
  }
  return cases;
}

class BmpVariantTest : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpVariantTest, DecodesThePixels) {
  const BmpCase& c = GetParam();
  const auto bmp = EncodeBmp(c.image, c.options);
  MemorySource source(bmp);
  const auto decoder = OpenBmpDecoder(source, {});
  EXPECT_EQ(decoder->info().format, ImageFormat::kBmp);
  EXPECT_EQ(decoder->info().has_alpha, c.has_alpha);
  EXPECT_EQ(test::DecodeAll(*decoder), c.expected);
  // Straight into a bitmap: the same colours, alpha dropped.
  MemorySource again(bmp);
  Bitmap bitmap(static_cast<int32_t>(c.image.width), static_cast<int32_t>(c.image.height));
  ASSERT_TRUE(OpenBmpDecoder(again, {})->DecodeInto(bitmap));
  EXPECT_EQ(ColoursOf(bitmap), Opaque(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Variants, BmpVariantTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

const std::vector<Rgba> kPalette = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 255}};
constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0};

// Rows top first, from a picture of the letters R, G, B and '.' (clear).
RgbaImage Picture(const std::vector<std::string>& rows) {
  return MakeImage(static_cast<uint32_t>(rows[0].size()), static_cast<uint32_t>(rows.size()),
                   [&](uint32_t x, uint32_t y) {
                     switch (rows[y][x]) {
                       case 'R':
                         return kRed;
                       case 'G':
                         return kGreen;
                       case 'B':
                         return kBlue;
                       default:
                         return kClear;
                     }
                   });
}

struct RleCase {
  std::string name;
  BmpCompression compression;
  std::vector<uint8_t> data;  // the first stored row is the bottom one
  std::vector<std::string> expected;
  friend void PrintTo(const RleCase& c, std::ostream* out) { *out << c.name; }
};

class BmpRunLengthTest : public ::testing::TestWithParam<RleCase> {};

TEST_P(BmpRunLengthTest, DrawsRunsClippedAndLeavesGapsClear) {
  const RleCase& c = GetParam();
  const uint16_t bits = c.compression == BmpCompression::kRle8 ? 8 : 4;
  const auto bmp = AssembleBmp(5, 3, {bits, c.compression}, kPalette, c.data);
  EXPECT_EQ(DecodeBytes(bmp), Picture(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, BmpRunLengthTest,
    ::testing::Values(
        RleCase{"runs", BmpCompression::kRle8, {5, 0, 0, 0, 5, 1, 0, 0, 5, 2, 0, 1}, {"BBBBB", "GGGGG", "RRRRR"}},
        RleCase{
            "early_end_of_line", BmpCompression::kRle8, {2, 0, 0, 0, 3, 1, 0, 0, 0, 1}, {".....", "GGG..", "RR..."}},
        RleCase{"early_end_of_bitmap", BmpCompression::kRle8, {5, 0, 0, 1}, {".....", ".....", "RRRRR"}},
        RleCase{"delta", BmpCompression::kRle8, {1, 0, 0, 2, 2, 1, 1, 1, 0, 1}, {".....", "...G.", "R...."}},
        RleCase{"run_past_the_right_edge",
                BmpCompression::kRle8,
                {9, 0, 1, 1, 0, 0, 5, 2, 0, 1},
                {".....", "BBBBB", "RRRRR"}},
        RleCase{"delta_past_the_edges",
                BmpCompression::kRle8,
                {1, 0, 0, 2, 9, 0, 1, 2, 0, 2, 0, 9, 1, 2, 0, 1},
                {".....", ".....", "R...."}},
        RleCase{"absolute_odd_length",
                BmpCompression::kRle8,
                {0, 3, 0, 1, 2, 0, 2, 2, 0, 0, 5, 1, 0, 1},
                {".....", "GGGGG", "RGBBB"}},
        RleCase{"absolute_past_the_edge",
                BmpCompression::kRle8,
                {0, 7, 0, 1, 2, 0, 1, 2, 0, 0, 0, 1},
                {".....", ".....", "RGBRG"}},
        RleCase{"rows_complete_without_end_of_bitmap",
                BmpCompression::kRle8,
                {5, 0, 0, 0, 5, 1, 0, 0, 5, 2, 0, 0},
                {"BBBBB", "GGGGG", "RRRRR"}},
        RleCase{"rle4_alternating", BmpCompression::kRle4, {5, 0x01, 0, 0, 4, 0x22, 0, 1}, {".....", "BBBB.", "RGRGR"}},
        RleCase{"rle4_absolute",
                BmpCompression::kRle4,
                {0, 5, 0x12, 0x01, 0x20, 0, 0, 0, 0, 1},
                {".....", ".....", "GBRGB"}}),
    [](const auto& info) { return info.param.name; });

TEST(BmpDecoderTest, IndexesPastAShortPaletteShowBlack) {
  // One row, so colour i of the picture takes palette entry i.
  const RgbaImage image = test::FewColours(8, 1, 4);
  // Two entries written and declared, four used.
  const RgbaImage decoded = DecodeBytes(EncodeBmp(image, {8, BmpCompression::kRgb, 40, false, {}, 2}));
  const RgbaImage expected = MakeImage(8, 1, [&](uint32_t x, uint32_t) {
    return x % 4 < 2 ? image.pixel(x, 0) : Rgba{0, 0, 0, 255};
  });
  EXPECT_EQ(decoded, expected);
}

TEST(BmpDecoderTest, AcceptsALastRowWithoutItsPadding) {
  const RgbaImage image = test::TestPattern(5, 3);  // 15 bytes a row, padded to 16
  auto bmp = EncodeBmp(image);
  bmp.pop_back();
  EXPECT_EQ(DecodeBytes(bmp), image);
}

// Beyond the bitmap, a decoder keeps to the working memory however wide a
// row is: it reads straight into the bitmap in pieces, and refuses a route
// that must hold a whole row of red, green, blue and alpha (or the whole
// picture) when that row alone is more than it may take.
TEST(BmpDecoderTest, AWideRowTakesNoMoreThanTheWorkingMemory) {
  constexpr uint32_t kWidth = (1u << 19) + 3;  // 2 MiB and 12 bytes a row of red, green, blue and alpha
  const DecodeLimits limits{.max_working_bytes = 1u << 20};
  enum class Way { kRows, kScattered, kInto };
  struct Case {
    const char* name;
    BmpOptions options;
    bool alpha;
    Way way;
    const char* refusal;  // null: it decodes
  };
  using C = BmpCompression;
  const BmpOptions rgb{24}, rgba{32, C::kRgb, 124, false, {0, 0, 0, 0xFF000000}}, rle{8, C::kRle8};
  const Case cases[] = {
      {"24 bits in rows", rgb, false, Way::kRows,
       "BMP refused: a row of 524291 pixels needs 2 MiB to be decoded, more than the 1 MiB allowed"},
      {"24 bits into a bitmap", rgb, false, Way::kInto, nullptr},
      {"32 bits with alpha in rows", rgba, true, Way::kRows,
       "BMP refused: a row of 524291 pixels needs 2 MiB to be decoded, more than the 1 MiB allowed"},
      {"32 bits with alpha into a bitmap", rgba, true, Way::kInto, nullptr},
      {"4 bits into a bitmap", {4}, false, Way::kInto, nullptr},
      {"16-bit bit fields into a bitmap", {16, C::kBitfields, 40, false, {0xF800, 0x07E0, 0x001F}}, false, Way::kInto,
       nullptr},
      {"run-length, scattered", rle, false, Way::kScattered,
       "BMP refused: a row of 524291 pixels needs 2 MiB to be decoded, more than the 1 MiB allowed"},
      {"run-length in rows", rle, false, Way::kRows,
       "BMP refused: a run-length picture of 524291 x 1 pixels needs 2 MiB to be read in order, more than the 1 MiB "
       "allowed"},
      {"run-length into a bitmap", rle, false, Way::kInto, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbaImage image = c.options.bits <= 8 ? test::FewColours(kWidth, 1, 1u << c.options.bits)
                                                : test::TestPattern(kWidth, 1, c.alpha);
    const auto bmp = EncodeBmp(image, c.options);
    MemorySource source(bmp);
    const auto decoder = OpenBmpDecoder(source, limits);
    std::optional<DecodeError> error;
    Bitmap bitmap(static_cast<int32_t>(kWidth), 1);
    try {
      switch (c.way) {
        case Way::kRows:
          test::DecodeAll(*decoder);
          break;
        case Way::kScattered:
          ASSERT_TRUE(test::DecodeAllScattered(*decoder));
          break;
        case Way::kInto:
          ASSERT_TRUE(decoder->DecodeInto(bitmap));
          break;
      }
    } catch (const DecodeError& e) {
      error = e;
    }
    if (c.refusal) {
      EXPECT_THAT(error, FailsSaying(DecodeFailure::kRefusedByLimit, c.refusal));
      continue;
    }
    ASSERT_EQ(error, std::nullopt);
    EXPECT_EQ(ColoursOf(bitmap), Opaque(DecodeBytes(bmp)));
  }
}

void PutU32(std::vector<uint8_t>& bmp, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(BmpDecoderTest, RefusesBrokenHeaders) {
  const auto good = EncodeBmp(test::TestPattern(6, 4));
  struct Damage {
    DecodeFailure reason;
    const char* message;
    size_t at;
    uint32_t value;
  };
  using F = DecodeFailure;
  for (const Damage& d : {
           Damage{F::kCorrupt, "BMP corrupt: the pixel data offset 20 points into the headers", 10, 20},
           Damage{F::kTruncated, "BMP truncated: the pixel data offset 99999 lies past the end of the file", 10, 99999},
           Damage{F::kUnsupported, "BMP unsupported: an info header of 41 bytes", 14, 41},
           Damage{F::kCorrupt, "BMP corrupt: negative width -6", 18, static_cast<uint32_t>(-6)},
           Damage{F::kCorrupt, "BMP refused: zero size (0 x 4 pixels)", 18, 0},
           Damage{F::kCorrupt, "BMP refused: zero size (6 x 0 pixels)", 22, 0},
           Damage{F::kUnsupported, "BMP unsupported: 7 bits per pixel", 28, 7},  // and compression 0
           Damage{F::kCorrupt, "BMP corrupt: 8-bit run-length compression with 24 bits per pixel", 30, 1},
           Damage{F::kUnsupported, "BMP unsupported: a JPEG picture inside a BMP", 30, 4},
           Damage{F::kUnsupported, "BMP unsupported: compression method 9", 30, 9},
       }) {
    auto bmp = good;
    PutU32(bmp, d.at, d.value);
    EXPECT_THAT(DecodeErrorOf(bmp), FailsSaying(d.reason, d.message));
  }
}

// What OS/2 2.x defines and no reader draws: its own compressions, and any
// recording of the rows or encoding of the colours but the one it defines.
TEST(BmpDecoderTest, RefusesWhatAnOs2HeaderSaysIsNoPlainPicture) {
  const RgbaImage two = test::FewColours(8, 4, 2);
  const RgbaImage rgb = test::TestPattern(8, 4);
  using C = BmpCompression;
  struct Case {
    const char* message;
    std::vector<uint8_t> bmp;
  };
  const Case cases[] = {
      {"BMP unsupported: OS/2 Huffman 1D compression",
       AssembleBmp(8, 4, {.bits = 1, .compression = C::kOs2Huffman1D, .header_size = 64}, kPalette, {0, 0, 0, 0})},
      {"BMP unsupported: OS/2 24-bit run-length compression",
       AssembleBmp(8, 4, {.bits = 24, .compression = C::kOs2Rle24, .header_size = 64}, {}, {8, 0, 0, 0, 0, 1})},
      {"BMP unsupported: OS/2 recording algorithm 1",
       EncodeBmp(two, {.bits = 1, .header_size = 64, .os2_recording = 1})},
      {"BMP unsupported: OS/2 colour encoding 1", EncodeBmp(rgb, {.header_size = 60, .os2_colour_encoding = 1})},
      {"BMP unsupported: compression method 5",
       AssembleBmp(8, 4, {.bits = 24, .compression = C{5}, .header_size = 64}, {}, {0, 1})},
  };
  for (const Case& c : cases) EXPECT_THAT(DecodeErrorOf(c.bmp), FailsSaying(DecodeFailure::kUnsupported, c.message));
  // Under Windows's header of 40 bytes, 3 and 4 are colour masks and a JPEG.
  EXPECT_THAT(DecodeErrorOf(AssembleBmp(8, 4, {.bits = 24, .compression = C::kOs2Rle24}, {}, {0, 1})),
              FailsSaying(DecodeFailure::kUnsupported, "BMP unsupported: a JPEG picture inside a BMP"));
}

TEST(BmpDecoderTest, RefusesMasksWithGaps) {
  const auto bmp =
      EncodeBmp(test::TestPattern(4, 4), {32, BmpCompression::kBitfields, 40, false, {0xFF00FF, 0xFF00, 0xFF}});
  EXPECT_THAT(DecodeErrorOf(bmp), FailsSaying(DecodeFailure::kCorrupt, "BMP corrupt: a colour mask has gaps in it"));
}

}  // namespace
}  // namespace pic2bmp
