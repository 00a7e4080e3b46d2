#include "codecs/format_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tiffio.h>

#include <bit>
#include <cmath>
#include <string>

#include "platform/bitmap.h"
#include "support/decode_all.h"
#include "support/encode_tiff.h"
#include "support/plain_tiff.h"
#include "support/rgba_image.h"

namespace pic2bmp {
namespace {

using test::DecodeBytes;
using test::DecodeErrorOf;
using test::EncodeTiff;
using test::FailsSaying;
using test::GreyLevels;
using test::MakeImage;
using test::Rgba;
using test::RgbaImage;
using test::TiffColour;
using test::TiffCompression;
using test::TiffOptions;

// Associated alpha is stored premultiplied, and a clear pixel keeps no
// colour: colours are compared where they can still be seen, within what
// premultiplying costs.
void ExpectSameVisiblePixels(const RgbaImage& decoded, const RgbaImage& expected) {
  ASSERT_EQ(decoded.width, expected.width);
  ASSERT_EQ(decoded.height, expected.height);
  for (uint32_t y = 0; y < expected.height; ++y) {
    for (uint32_t x = 0; x < expected.width; ++x) {
      const Rgba want = expected.pixel(x, y), got = decoded.pixel(x, y);
      ASSERT_EQ(got[3], want[3]) << x << "," << y;
      if (want[3] == 0) continue;
      const int tolerance = (255 + want[3] - 1) / want[3];
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[c], want[c], tolerance) << x << "," << y << " channel " << c;
    }
  }
}

struct TiffCase {
  std::string name;
  TiffOptions options;
  RgbaImage image;
  bool has_alpha;
  friend void PrintTo(const TiffCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<TiffCase> Cases() {
  const RgbaImage rgb = test::TestPattern(37, 21);
  const RgbaImage rgba = test::TestPattern(37, 21, true);
  using C = TiffColour;
  using Z = TiffCompression;
  std::vector<TiffCase> cases = {
      {"grey1", {C::kGrey, 1}, GreyLevels(37, 21, 1), false},
      {"grey4", {C::kGrey, 4}, GreyLevels(37, 21, 4), false},
      {"grey8", {C::kGrey, 8}, GreyLevels(37, 21, 8), false},
      {"grey16", {C::kGrey, 16}, GreyLevels(37, 21, 8), false},
      {"grey_alpha", {C::kGreyAlpha, 8}, GreyLevels(37, 21, 8, true), true},
      {"grey_alpha16", {C::kGreyAlpha, 16}, GreyLevels(37, 21, 8, true), true},
      {"grey_alpha16_tiled", {C::kGreyAlpha, 16, Z::kNone, true}, GreyLevels(37, 21, 8, true), true},
      {"grey_alpha_separate", {C::kGreyAlpha, 8, Z::kNone, false, true}, GreyLevels(37, 21, 8, true), true},
      {"grey_alpha16_separate", {C::kGreyAlpha, 16, Z::kNone, false, true}, GreyLevels(37, 21, 8, true), true},
      {"grey_alpha_associated",
       {C::kGreyAlpha, 8, Z::kNone, false, false, false, 1, true},
       GreyLevels(37, 21, 8, true),
       true},
      {"rgb8", {C::kRgb, 8}, rgb, false},
      {"rgb16", {C::kRgb, 16}, rgb, false},
      {"rgba_unassociated", {C::kRgba, 8}, rgba, true},
      {"rgba_unassociated16", {C::kRgba, 16}, rgba, true},
      {"rgba_associated", {C::kRgba, 8, Z::kNone, false, false, false, 1, true}, rgba, true},
      {"rgba_associated16", {C::kRgba, 16, Z::kNone, false, false, false, 1, true}, rgba, true},
      {"palette8", {C::kPalette, 8}, test::FewColours(37, 21, 256), false},
      {"palette4", {C::kPalette, 4}, test::FewColours(37, 21, 16), false},
      {"lzw", {C::kRgba, 8, Z::kLzw}, rgba, true},
      {"deflate", {C::kRgb, 8, Z::kDeflate}, rgb, false},
      {"packbits", {C::kRgb, 8, Z::kPackBits}, rgb, false},
      {"tiled", {C::kRgba, 8, Z::kNone, true}, rgba, true},
      // Uncompressed tiles of other sizes than a multiple of 1 KiB.
      {"tiled_grey", {C::kGrey, 8, Z::kNone, true}, GreyLevels(37, 21, 8), false},
      {"tiled_rgb", {C::kRgb, 8, Z::kNone, true}, rgb, false},
      {"tiled_rgb_separate", {C::kRgb, 8, Z::kNone, true, true}, rgb, false},
      {"tiled_rgba_separate", {C::kRgba, 8, Z::kNone, true, true}, rgba, true},
      {"tiled_lzw_separate", {C::kRgb, 8, Z::kLzw, true, true}, rgb, false},
      {"separate_planes", {C::kRgba, 8, Z::kNone, false, true}, rgba, true},
      {"big_endian16", {C::kRgb, 16, Z::kNone, false, false, true}, rgb, false},
  };
  // More than a MiB of converted rows in one strip, the picture upside down
  // and mirrored: converted a part of the strip at a time from its bottom.
  const RgbaImage tall = test::TestPattern(300, 1001);
  cases.push_back(
      {"one_large_strip_bottom_right", {C::kRgb, 8, Z::kLzw, false, false, false, 3, false, true}, tall, false});
  cases.push_back({"one_large_strip",
                   {C::kGrey, 4, Z::kDeflate, false, false, false, 1, false, true},
                   GreyLevels(300, 1001, 4),
                   false});
  for (uint16_t orientation : {2, 3, 4}) {
    cases.push_back({"orientation" + std::to_string(orientation),
                     {C::kRgb, 8, Z::kNone, false, false, false, orientation},
                     rgb,
                     false});
  }
  // Every orientation on every way the rows are read: strips, a strip
  // converted in parts, tiles, planes, a palette, alpha. Every corner of the
  // pattern differs from the others, so each turn and mirror shows.
  struct Path {
    const char* name;
    TiffOptions options;
    RgbaImage image;
  };
  const Path paths[] = {
      {"strips", {C::kRgb, 8}, rgb},
      {"large_strip", {C::kRgb, 8, Z::kLzw, false, false, false, 1, false, true}, test::TestPattern(300, 1001)},
      {"tiles", {C::kRgba, 8, Z::kNone, true}, rgba},
      {"tiled_planes", {C::kRgb, 8, Z::kLzw, true, true}, rgb},
      {"planes", {C::kRgba, 16, Z::kNone, false, true}, rgba},
      {"palette", {C::kPalette, 8}, test::FewColours(37, 21, 256)},
      {"grey_alpha16", {C::kGreyAlpha, 16}, GreyLevels(37, 21, 8, true)},
  };
  for (const Path& path : paths) {
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
      TiffOptions options = path.options;
      options.orientation = orientation;
      const bool alpha = options.colour == C::kRgba || options.colour == C::kGreyAlpha;
      cases.push_back({std::string(path.name) + "_orientation" + std::to_string(orientation), options, path.image,
                       alpha});
    }
  }
  return cases;
}

class TiffVariantTest : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffVariantTest, DecodesThePixelsTopRowFirst) {
  const TiffCase& c = GetParam();
  const auto tiff = EncodeTiff(c.image, c.options);
  MemorySource source(tiff);
  const auto decoder = OpenTiffDecoder(source, {});
  EXPECT_EQ(decoder->info().format, ImageFormat::kTiff);
  EXPECT_EQ(decoder->info().has_alpha, c.has_alpha);
  const RgbaImage decoded = test::DecodeAll(*decoder);
  // Unassociated alpha is read as stored; only associated alpha goes through
  // premultiplied values.
  if (c.options.associated_alpha) {
    ExpectSameVisiblePixels(decoded, c.image);
  } else {
    EXPECT_EQ(decoded, c.image);
  }
}

// Stored on its side, a picture is handed over pixel by pixel as the file
// holds them, the pixels of its rows, and put straight into the bitmap, with
// the colours of its rows (alpha dropped), each in one pass; any other is
// read as rows.
TEST_P(TiffVariantTest, DrawsAPictureStoredOnItsSideStraightIntoABitmap) {
  const TiffCase& c = GetParam();
  const auto tiff = EncodeTiff(c.image, c.options);
  MemorySource source(tiff);
  const RgbaImage rows = test::DecodeAll(*OpenTiffDecoder(source, {}));
  MemorySource scattered_source(tiff);
  const auto scattered = test::DecodeAllScattered(*OpenTiffDecoder(scattered_source, {}));
  ASSERT_EQ(scattered.has_value(), c.options.orientation >= 5);
  if (scattered) {
    EXPECT_EQ(*scattered, rows);
  }
  MemorySource again(tiff);
  Bitmap bitmap(static_cast<int32_t>(rows.width), static_cast<int32_t>(rows.height));
  const bool drawn = OpenTiffDecoder(again, {})->DecodeInto(bitmap);
  ASSERT_EQ(drawn, c.options.orientation >= 5);
  if (!drawn) return;
  for (uint32_t y = 0; y < rows.height; ++y) {
    for (uint32_t x = 0; x < rows.width; ++x) {
      const uint8_t* bgr = bitmap.row(static_cast<int32_t>(y)) + 3 * x;
      const Rgba colour = rows.pixel(x, y);
      ASSERT_EQ((Rgba{bgr[2], bgr[1], bgr[0], 255}), (Rgba{colour[0], colour[1], colour[2], 255})) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, TiffVariantTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Stored rows a b c / d e f, shown as each orientation says a viewer shows
// them: 1 to 4 turn them upside down or mirror them, 5 to 8 stand them on
// their side. Read by libtiff's put routines (8 bits) and by ours (12), from
// a strip and from a tile.
TEST(TiffDecoderTest, ShowsThePictureAsItsOrientationSays) {
  const Rgba a{255, 0, 0, 255}, b{0, 255, 0, 255}, c{0, 0, 255, 255}, d{255, 255, 0, 255}, e{0, 255, 255, 255},
      f{255, 0, 255, 255};
  const auto picture = [](uint32_t width, std::vector<Rgba> pixels) {
    const auto height = static_cast<uint32_t>(pixels.size()) / width;
    return MakeImage(width, height, [&](uint32_t x, uint32_t y) { return pixels[y * width + x]; });
  };
  const std::vector<RgbaImage> shown = {
      picture(3, {a, b, c, d, e, f}), picture(3, {c, b, a, f, e, d}), picture(3, {f, e, d, c, b, a}),
      picture(3, {d, e, f, a, b, c}), picture(2, {a, d, b, e, c, f}), picture(2, {d, a, e, b, f, c}),
      picture(2, {f, c, e, b, d, a}), picture(2, {c, f, b, e, a, d}),
  };
  for (const bool tiled : {false, true}) {
    for (const int bits : {8, 12}) {
      // The stored order, and 9 and 0, which no viewer knows, shown as stored.
      for (const uint16_t orientation : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) {
        test::TiffSamples samples;
        samples.tiled = tiled;
        samples.width = 3;
        samples.height = 2;
        samples.bits = bits;
        samples.photometric = PHOTOMETRIC_RGB;
        samples.samples_per_pixel = 3;
        samples.orientation = orientation;
        for (const Rgba& p : {a, b, c, d, e, f}) {
          for (int channel = 0; channel < 3; ++channel) samples.values.push_back(p[channel] ? (1u << bits) - 1 : 0);
        }
        const RgbaImage& expected = shown[orientation >= 1 && orientation <= 8 ? orientation - 1 : 0];
        EXPECT_EQ(DecodeBytes(test::EncodeTiffSamples(samples)), expected)
            << bits << "-bit, orientation " << orientation << (tiled ? ", tiled" : "");
      }
    }
  }
}

// Counts the bytes read, for the work a decoder does on a file.
class CountingSource : public MemorySource {
 public:
  using MemorySource::MemorySource;
  size_t Read(void* buffer, size_t size) override {
    const size_t got = MemorySource::Read(buffer, size);
    read_ += got;
    return got;
  }
  uint64_t read() const { return read_; }

 private:
  uint64_t read_ = 0;
};

// A picture stored on its side is read once, however little working memory
// is left beside its strips: its rows in order come once it is turned whole,
// and are refused, before a strip is read, when it does not fit; its pixels
// as the file holds them, or its colours straight into a bitmap, need no
// such room.
TEST(TiffDecoderTest, ReadsAPictureStoredOnItsSideOnce) {
  const RgbaImage upright = test::TestPattern(300, 200, true);
  const DecodeLimits roomy{.max_working_bytes = 512 << 10}, tight{.max_working_bytes = 128 << 10};
  for (const uint16_t orientation : {5, 6, 7, 8}) {
    SCOPED_TRACE(orientation);
    const auto tiff = EncodeTiff(upright, {.orientation = orientation});
    CountingSource rows_source(tiff);
    EXPECT_EQ(test::DecodeAll(*OpenTiffDecoder(rows_source, roomy)), upright);
    // The header and the directory twice, the strips once.
    EXPECT_LT(rows_source.read(), tiff.size() * 3 / 2);
    CountingSource scattered_source(tiff);
    EXPECT_EQ(test::DecodeAllScattered(*OpenTiffDecoder(scattered_source, tight)), upright);
    EXPECT_LT(scattered_source.read(), tiff.size() * 3 / 2);

    EXPECT_THAT(DecodeErrorOf(tiff, tight), test::FailsWith(DecodeFailure::kRefusedByLimit));
    MemorySource bitmap_source(tiff);
    Bitmap bitmap(300, 200);
    EXPECT_TRUE(OpenTiffDecoder(bitmap_source, tight)->DecodeInto(bitmap));
  }
}

// Samples of one kind: each pixel's samples as values of that kind.
test::TiffSamples Samples(int bits, uint16_t format, uint16_t photometric, uint16_t per_pixel,
                          std::vector<uint64_t> values) {
  test::TiffSamples samples;
  samples.bits = bits;
  samples.sample_format = format;
  samples.photometric = photometric;
  samples.samples_per_pixel = per_pixel;
  samples.width = static_cast<uint32_t>(values.size() / per_pixel);
  samples.values = std::move(values);
  return samples;
}

uint64_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }
uint64_t DoubleBits(double value) { return std::bit_cast<uint64_t>(value); }

// Depths and kinds of samples beyond libtiff's RGBA reader, scaled to 8
// bits; floating point clamped to 0..1.
TEST(TiffDecoderTest, ReadsSamplesOfEveryDepthAndFloatingPoint) {
  constexpr uint16_t kUint = SAMPLEFORMAT_UINT, kInt = SAMPLEFORMAT_INT, kFloat = SAMPLEFORMAT_IEEEFP;
  constexpr uint16_t kGrey = PHOTOMETRIC_MINISBLACK, kRgb = PHOTOMETRIC_RGB, kCmyk = PHOTOMETRIC_SEPARATED;
  const auto grey = [](std::vector<uint8_t> levels) {
    return MakeImage(static_cast<uint32_t>(levels.size()), 1, [=](uint32_t x, uint32_t) {
      return Rgba{levels[x], levels[x], levels[x], 255};
    });
  };
  const auto colours = [](std::vector<Rgba> pixels) {
    return MakeImage(static_cast<uint32_t>(pixels.size()), 1, [=](uint32_t x, uint32_t) { return pixels[x]; });
  };
  auto separate = Samples(12, kUint, kRgb, 4, {4095, 0, 2048, 4095, 0, 4095, 0, 1365});
  separate.alpha = true;
  separate.separate_planes = true;
  auto tiled_separate = separate;
  tiled_separate.tiled = true;
  auto grey_alpha = Samples(4, kUint, kGrey, 2, {15, 5, 5, 15});
  grey_alpha.alpha = true;
  auto white_is_zero = Samples(12, kUint, kGrey, 1, {0, 4095});
  white_is_zero.photometric = PHOTOMETRIC_MINISWHITE;
  struct Case {
    const char* name;
    test::TiffSamples samples;
    RgbaImage expected;
  } cases[] = {
      {"12-bit grey", Samples(12, kUint, kGrey, 1, {0, 1365, 2048, 4095}), grey({0, 85, 128, 255})},
      {"3-bit grey", Samples(3, kUint, kGrey, 1, {0, 3, 4, 7}), grey({0, 109, 146, 255})},
      {"24-bit grey", Samples(24, kUint, kGrey, 1, {0, 0x800000, 0xFFFFFF}), grey({0, 128, 255})},
      {"32-bit grey", Samples(32, kUint, kGrey, 1, {0, 0x80000000u, 0xFFFFFFFFu}), grey({0, 128, 255})},
      {"64-bit grey", Samples(64, kUint, kGrey, 1, {0, uint64_t{1} << 63, ~uint64_t{0}}), grey({0, 128, 255})},
      // As libtiff's reader takes 8 and 16 bits: the bits as they are.
      {"32-bit signed grey", Samples(32, kInt, kGrey, 1, {0, 0xFFFFFFFFu}), grey({0, 255})},
      {"12-bit white-is-zero", white_is_zero, grey({255, 0})},
      {"12-bit RGBA in planes", separate, colours({{255, 0, 128, 255}, {0, 255, 0, 85}})},
      {"12-bit RGBA in tiled planes", tiled_separate, colours({{255, 0, 128, 255}, {0, 255, 0, 85}})},
      {"4-bit grey and alpha", grey_alpha, colours({{255, 255, 255, 85}, {85, 85, 85, 255}})},
      {"32-bit RGB", Samples(32, kUint, kRgb, 3, {0xFFFFFFFFu, 0, 0x80000000u}), colours({{255, 0, 128, 255}})},
      {"16-bit CMYK", Samples(16, kUint, kCmyk, 4, {0, 65535, 0, 0, 0, 0, 0, 65535}),
       colours({{255, 0, 255, 255}, {0, 0, 0, 255}})},
      {"16-bit float grey", Samples(16, kFloat, kGrey, 1, {0x0000, 0x3800, 0x3C00, 0xBC00, 0x7C00}),
       grey({0, 128, 255, 0, 255})},
      {"32-bit float grey",
       Samples(32, kFloat, kGrey, 1,
               {FloatBits(-1), FloatBits(0), FloatBits(0.25f), FloatBits(0.5f), FloatBits(1), FloatBits(7),
                FloatBits(NAN)}),
       grey({0, 0, 64, 128, 255, 255, 0})},
      {"64-bit float RGB", Samples(64, kFloat, kRgb, 3, {DoubleBits(1), DoubleBits(-0.5), DoubleBits(0.5)}),
       colours({{255, 0, 128, 255}})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeBytes(test::EncodeTiffSamples(c.samples)), c.expected) << c.name;
  }
}

// Kinds no decoder here reads are refused as unsupported, saying what they
// are, never as corrupt.
TEST(TiffDecoderTest, RefusesWhatItDoesNotReadSayingWhatItIs) {
  auto cmyk_jpeg = Samples(16, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED, 4, {0, 0, 0, 0});
  cmyk_jpeg.claimed_compression = COMPRESSION_JPEG;
  auto ycbcr = Samples(12, SAMPLEFORMAT_UINT, PHOTOMETRIC_YCBCR, 3, {0, 0, 0});
  struct Case {
    std::vector<uint8_t> tiff;
    const char* message;
  } cases[] = {
      {test::EncodeTiffSamples(cmyk_jpeg), "TIFF unsupported: JPEG-compressed 16-bit CMYK samples"},
      {test::EncodeTiffSamples(Samples(24, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK, 1, {0})),
       "TIFF unsupported: 24-bit floating-point grey samples"},
      {test::EncodeTiffSamples(Samples(8, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, 3, {0, 0, 0})),
       "TIFF unsupported: 8-bit floating-point RGB samples"},
      {test::EncodeTiffSamples(ycbcr), "TIFF unsupported: 12-bit YCbCr samples"},
      {EncodeTiff(test::FewColours(4, 4, 16), {TiffColour::kPalette, 16}), "TIFF unsupported: 16-bit palette samples"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(DecodeErrorOf(c.tiff), FailsSaying(DecodeFailure::kUnsupported, c.message));
  }
}

// Every depth of every sample format in every colour this decoder reads:
// read, the lowest sample black and the highest white (in white-is-zero
// the other way round, and in CMYK no ink white and all ink black), or
// refused as unsupported. Floating point reads at 16, 32 and 64 bits, with
// 0 and 1 for lowest and highest.
TEST(TiffDecoderTest, ReadsOrRefusesAsUnsupportedEveryDepthAndFormat) {
  struct Colour {
    uint16_t photometric, samples;
    bool inverted;
  };
  const Colour colours[] = {{PHOTOMETRIC_MINISBLACK, 1, false},
                            {PHOTOMETRIC_MINISWHITE, 1, true},
                            {PHOTOMETRIC_RGB, 3, false},
                            {PHOTOMETRIC_SEPARATED, 4, true}};
  for (const Colour& colour : colours) {
    for (const uint16_t format : {SAMPLEFORMAT_UINT, SAMPLEFORMAT_INT, SAMPLEFORMAT_IEEEFP}) {
      for (int bits = 1; bits <= 64; ++bits) {
        const bool floating = format == SAMPLEFORMAT_IEEEFP;
        const uint64_t lowest = 0;
        uint64_t highest = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
        if (floating) highest = bits == 16 ? 0x3C00 : bits == 32 ? FloatBits(1) : DoubleBits(1);
        std::vector<uint64_t> values(colour.samples, lowest);
        values.resize(size_t{2} * colour.samples, highest);
        if (colour.photometric == PHOTOMETRIC_SEPARATED) std::fill(values.begin() + 4, values.end() - 1, lowest);
        const auto tiff = test::EncodeTiffSamples(Samples(bits, format, colour.photometric, colour.samples, values));
        const std::string kind = std::to_string(bits) + "-bit, format " + std::to_string(format) + ", photometric " +
                                 std::to_string(colour.photometric);
        if (floating && bits != 16 && bits != 32 && bits != 64) {
          EXPECT_THAT(DecodeErrorOf(tiff), test::FailsWith(DecodeFailure::kUnsupported)) << kind;
          continue;
        }
        const uint8_t first = colour.inverted ? 255 : 0;
        const RgbaImage expected = MakeImage(2, 1, [&](uint32_t x, uint32_t) {
          const auto level = static_cast<uint8_t>(x == 0 ? first : 255 - first);
          return Rgba{level, level, level, 255};
        });
        try {
          EXPECT_EQ(DecodeBytes(tiff), expected) << kind;
        } catch (const DecodeError& error) {
          ADD_FAILURE() << kind << ": " << error.what();
        }
      }
    }
  }
}

// Before a row or a strip is allocated, from the header alone: a picture
// of one row of 2^28 pixels needs gigabytes for its strip and its row, one
// stored on its side as a column of 2^26 pixels a quarter of a gigabyte for
// its upright row alone.
TEST(TiffDecoderTest, RefusesPicturesWhoseRowsOutgrowTheWorkingMemoryWhenOpened) {
  auto column = Samples(8, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, 1, {0});
  column.claimed_height = uint32_t{1} << 26;
  column.orientation = ORIENTATION_RIGHTTOP;
  const struct {
    std::vector<uint8_t> tiff;
    const char* message;
  } cases[] = {
      {test::EncodeTiffClaimingALargeStrip(uint32_t{1} << 28, 1, 0),
       "TIFF refused: its strips need 3585 MiB to be read, more than the 256 MiB allowed"},
      {test::EncodeTiffSamples(column), "TIFF refused: its strips need 257 MiB to be read, more than the 256 MiB allowed"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(test::OpenErrorOf(c.tiff), FailsSaying(DecodeFailure::kRefusedByLimit, c.message));
  }
}

TEST(TiffDecoderTest, UnpremultipliesAssociatedAlpha) {
  const RgbaImage half = MakeImage(4, 4, [](uint32_t, uint32_t) { return Rgba{200, 100, 50, 128}; });
  const RgbaImage decoded =
      DecodeBytes(EncodeTiff(half, {TiffColour::kRgba, 8, TiffCompression::kNone, false, false, false, 1, true}));
  EXPECT_LE(test::MaxDifference(decoded, half), 1);
}

TEST(TiffDecoderTest, RefusesStripsLargerThanTheWorkingMemoryAllowed) {
  const auto tiff = EncodeTiff(test::TestPattern(300, 1001),
                               {TiffColour::kRgb, 8, TiffCompression::kLzw, false, false, false, 1, false, true});
  EXPECT_EQ(DecodeErrorOf(tiff, {.max_working_bytes = 4 << 20}), std::nullopt);
  EXPECT_THAT(DecodeErrorOf(tiff, {.max_working_bytes = 1 << 20}), test::FailsWith(DecodeFailure::kRefusedByLimit));
}

TEST(TiffDecoderTest, RefusesDamageQuietlyWithTheReason) {
  const auto tiff = EncodeTiff(test::TestPattern(40, 30), {TiffColour::kRgb, 8, TiffCompression::kLzw});
  // Pixel data overwritten: the LZW codes no longer make sense.
  auto garbled = tiff;
  std::fill(garbled.begin() + 8, garbled.begin() + 8 + 200, 0xFF);
  ::testing::internal::CaptureStderr();
  EXPECT_THAT(DecodeErrorOf(garbled),
              FailsSaying(DecodeFailure::kCorrupt, "TIFF corrupt: Using code not yet in table"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}


// libtiff copies every tag's values as it opens a file, and holds 16 bytes
// for every strip, however few bytes the file holds for them: what that
// takes is counted from the directory first, and a file that would take
// more than the working memory is refused before libtiff reads it, rather
// than opened with the tags libtiff could not allocate left out. Smaller
// directories of the same kind open.
TEST(TiffDecoderTest, RefusesADirectoryThatWouldTakeMoreThanTheWorkingMemory) {
  using test::HandTiff;
  using test::TiffOfManyStrips;
  using test::TiffWithTagsOverOneArray;
  const DecodeLimits limits{.max_working_bytes = 16 << 20};
  const struct {
    const char* name;
    std::vector<uint8_t> refused;
    const char* message;
    std::vector<uint8_t> opened;
  } cases[] = {
      // Each tag's values once, and the largest once more while it is read.
      {"20 tags over one array of 1 MiB", TiffWithTagsOverOneArray(20, 1 << 20),
       "TIFF refused: its directory needs 22 MiB, more than the 16 MiB allowed", TiffWithTagsOverOneArray(4, 1 << 20)},
      {"the same in a BigTIFF", TiffWithTagsOverOneArray(20, 1 << 20, true),
       "TIFF refused: its directory needs 22 MiB, more than the 16 MiB allowed",
       TiffWithTagsOverOneArray(4, 1 << 20, true)},
      // 2^20 strips in two planes, their tables of one byte a strip in the
      // file and of 16 in libtiff.
      {"2^20 strips over one row", TiffOfManyStrips(1, 1 << 19, 2, HandTiff::kByte),
       "TIFF refused: its directory needs 18 MiB, more than the 16 MiB allowed",
       TiffOfManyStrips(1, 1 << 16, 2, HandTiff::kByte)},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(test::OpenErrorOf(c.refused, limits), FailsSaying(DecodeFailure::kRefusedByLimit, c.message))
        << c.name;
    EXPECT_EQ(DecodeErrorOf(c.opened, limits), std::nullopt) << c.name;
  }
}

// Every sample of the planes drawn is decoded, whether it is drawn or not:
// the strips may decode to no more than 1032 times the file's size, the
// most deflate gives, or 64 MiB for a small file, whatever their codec and
// however many of them share the same bytes.
TEST(TiffDecoderTest, RefusesStripsThatDecodeToMoreThanTheFileCanHold) {
  // 16 floating-point samples a pixel, of which one is drawn: 128 MiB.
  const test::ZeroTiff deep{.width = 1024, .height = 1024, .bits = 64, .sample_format = SAMPLEFORMAT_IEEEFP,
                            .samples_per_pixel = 16, .rows_per_strip = 64};
  test::ZeroTiff shared = deep;
  shared.shared = true;
  const auto shared_strips = test::ZeroTiffBytes(shared);
  // 8200 uncompressed strips of 8 KiB, all the same bytes: 65 MiB.
  const auto one_row = test::TiffOfManyStrips(8192, 8200, 1, test::HandTiff::kShort);
  EXPECT_THAT(test::OpenErrorOf(shared_strips),
              FailsSaying(DecodeFailure::kRefusedByLimit,
                          "TIFF refused: its strips decode to 128 MiB, more than the 64 MiB allowed for a file of " +
                              std::to_string(shared_strips.size()) + " bytes"));
  EXPECT_THAT(test::OpenErrorOf(one_row),
              FailsSaying(DecodeFailure::kRefusedByLimit,
                          "TIFF refused: its strips decode to 65 MiB, more than the 64 MiB allowed for a file of " +
                              std::to_string(one_row.size()) + " bytes"));
  // Each strip its own bytes, the same picture is drawn: black, its samples
  // after the first passed over.
  EXPECT_EQ(DecodeBytes(test::ZeroTiffBytes(deep)),
            MakeImage(1024, 1024, [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 255}; }));
}

// Where a strip's JPEG data is cut short or garbled, libjpeg fills what it
// cannot decode with grey and only warns: such a picture is refused as
// corrupt, as the JPEG decoder refuses such a file.
TEST(TiffDecoderTest, RefusesJpegDataLibjpegCouldNotDecode) {
  const RgbaImage pattern = test::TestPattern(64, 48);
  const auto tiff = EncodeTiff(pattern, {.colour = TiffColour::kRgb, .compression = TiffCompression::kJpeg,
                                         .one_strip = true});
  EXPECT_LE(test::MaxDifference(DecodeBytes(tiff), pattern), 40);
  // libtiff writes the strip first, the directory after it.
  const uint32_t strip_bytes = (tiff[4] | tiff[5] << 8 | tiff[6] << 16 | uint32_t{tiff[7]} << 24) - 8;
  EXPECT_THAT(DecodeErrorOf(test::WithTiffValue(tiff, TIFFTAG_STRIPBYTECOUNTS, strip_bytes / 2)),
              FailsSaying(DecodeFailure::kCorrupt, "TIFF corrupt: JPEGLib: Premature end of JPEG file"));
  auto garbled = tiff;
  for (size_t i = 8 + strip_bytes / 2; i < 8 + strip_bytes / 2 + 40; ++i) garbled[i] ^= 0x5A;
  const auto error = DecodeErrorOf(garbled);
  EXPECT_THAT(error, test::FailsWith(DecodeFailure::kCorrupt));
  if (error) {
    EXPECT_THAT(error->what(), ::testing::StartsWith("TIFF corrupt: JPEGLib: "));
  }
}

// libtiff reads an uncompressed strip whole from its offset, whatever its
// byte count says. A RowsPerStrip past 2^31 makes each plane one strip of
// all its rows, where the file holds strips of 3: each plane would be read
// on from its first 3 rows into the next strips, drawing the colours apart.
// Interleaved, the picture is one strip whose byte count libtiff finds
// wrong and makes up from the picture's size, reading the rows the file
// holds one after another.
TEST(TiffDecoderTest, RefusesAnUncompressedStripThatHoldsFewerBytesThanItsRows) {
  const RgbaImage pattern = test::TestPattern(40, 39);
  const auto overflowing = [&](bool separate_planes) {
    return test::WithTiffValue(EncodeTiff(pattern, {.colour = TiffColour::kRgb, .separate_planes = separate_planes,
                                                    .rows_per_strip = 3}),
                               TIFFTAG_ROWSPERSTRIP, 2147483649u);
  };
  EXPECT_THAT(DecodeErrorOf(overflowing(true)),
              FailsSaying(DecodeFailure::kCorrupt, "TIFF corrupt: strip 0 holds 120 bytes, fewer than the 1560 its "
                                                   "rows need"));
  EXPECT_EQ(DecodeBytes(overflowing(false)), pattern);
}

}  // namespace
}  // namespace pic2bmp
