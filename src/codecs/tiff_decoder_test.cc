#include "codecs/tiff_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/decode_all.h"
#include "support/encode_tiff.h"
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

INSTANTIATE_TEST_SUITE_P(Variants, TiffVariantTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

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

}  // namespace
}  // namespace pic2bmp
