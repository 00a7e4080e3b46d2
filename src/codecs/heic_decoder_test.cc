#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/format_registry.h"
#include "support/decode_all.h"
#include "support/encode_heic.h"

namespace pic2bmp {
namespace {

using test::DecodeErrorOf;
using test::FailsWith;
using test::RgbaImage;
using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

class HeicDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HeicEncoderInstalled()) GTEST_SKIP() << "heif-enc and heif-convert (libheif-examples) are not installed";
  }
};

// The ftyp box's brands tell a HEIF file, as far as its box and the head
// reach.
TEST(HeicSignatureTest, TakesTheHeifBrandsOfTheFtypBox) {
  using namespace std::string_view_literals;
  auto head = [](uint32_t box_size, std::string_view brands) {
    Bytes bytes = {0, 0, 0, static_cast<uint8_t>(box_size), 'f', 't', 'y', 'p'};
    bytes.insert(bytes.end(), brands.begin(), brands.end());
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes head;
    bool heic;
  };
  const Case cases[] = {
      {"major brand heic", head(24, "heic\0\0\0\0mif1heic"sv), true},
      {"major brand mif1", head(16, "mif1\0\0\0\0"sv), true},
      {"a compatible brand heix", head(28, "isom\0\0\0\0mp41avc1heix"sv), true},
      {"a compatible msf1", head(20, "abcd\0\0\0\0msf1"sv), true},
      {"a video's brands", head(24, "isom\0\0\0\0isomavc1"sv), false},
      {"AVIF alone", head(20, "avif\0\0\0\0avif"sv), false},
      {"a brand past the box's end", head(16, "isom\0\0\0\0heic"sv), false},
      {"the minor version, which is no brand", head(16, "isomheic"sv), false},
      {"no ftyp box", Bytes{0, 0, 0, 16, 'f', 't', 'y', 'q', 'h', 'e', 'i', 'c'}, false},
      {"cut in its major brand", head(24, "he"sv), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LooksLikeHeic(c.head), c.heic) << c.name;
  }
}

// A picture whose every quarter differs, so that a turn or a mirror shows.
RgbaImage Quarters(uint32_t width, uint32_t height, bool alpha) {
  return test::MakeImage(width, height, [&](uint32_t x, uint32_t y) {
    const bool right = x >= width / 2, bottom = y >= height / 2;
    const uint8_t a = !alpha ? 255 : right && bottom ? 0 : right ? 128 : 255;
    return test::Rgba{static_cast<uint8_t>(right ? 230 : 20), static_cast<uint8_t>(bottom ? 200 : 40),
                      static_cast<uint8_t>(x * 255 / width), a};
  });
}

// Each channel drawn over a grey background, as the rendering route draws
// a picture: how far apart two pictures show, the largest and on average.
struct Difference {
  int most = 0;
  double mean = 0;
};
Difference OverBackground(const RgbaImage& a, const RgbaImage& b) {
  constexpr int kBackground = 128;
  auto over = [](const uint8_t* p, int c) { return (p[c] * p[3] + kBackground * (255 - p[3]) + 127) / 255; };
  Difference difference;
  for (uint32_t y = 0; y < a.height; ++y) {
    for (uint32_t x = 0; x < a.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(over(a.at(x, y), c) - over(b.at(x, y), c));
        difference.most = std::max(difference.most, d);
        difference.mean += d;
      }
    }
  }
  difference.mean /= 3.0 * a.width * a.height;
  return difference;
}

// How far apart the colours are, on average, where the picture is not
// nearly clear: straight colours, whatever the alpha.
double ColourDifferenceWhereSeen(const RgbaImage& a, const RgbaImage& b) {
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    if (b.rgba[i + 3] < 100) continue;
    for (size_t c = 0; c < 3; ++c) sum += std::abs(a.rgba[i + c] - b.rgba[i + c]);
    count += 3;
  }
  return count ? sum / count : 0;
}

// libheif's own tool is the reference: its PNG, drawn over the background,
// within 1 of ours, for each kind of file heif-enc writes; and ours shows
// the picture that was coded, the right way round, its colours straight.
TEST_F(HeicDecoderTest, ShowsWhatLibheifsToolShows) {
  struct Variant {
    const char* name;
    uint32_t width, height;
    test::HeicOptions options;
  };
  const Variant variants[] = {
      {"8-bit with alpha", 40, 24, {}},
      {"8-bit opaque", 40, 24, {.alpha = false}},
      {"10-bit", 40, 24, {.bits = 10}},
      {"12-bit", 40, 24, {.bits = 12, .alpha = false}},
      {"lossless 4:4:4", 40, 24, {.lossless = true}},
      {"premultiplied", 40, 24, {.premultiplied = true}},
      // Smaller than x265's smallest picture: a grid of one 64 x 64 tile,
      // cropped.
      {"a grid of one tile", 6, 5, {.lossless = true}},
      {"rotated a quarter turn", 40, 24, {.alpha = false, .orientation = 6}},
      {"rotated the other way", 40, 24, {.alpha = false, .orientation = 8}},
      {"mirrored", 40, 24, {.alpha = false, .orientation = 2}},
      {"turned upside down", 40, 24, {.alpha = false, .orientation = 3}},
      {"transposed", 40, 24, {.alpha = false, .orientation = 5}},
  };
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    const RgbaImage image = Quarters(variant.width, variant.height, variant.options.alpha);
    const Bytes heic = test::EncodeHeic(image, variant.options);
    MemorySource source(heic);
    const auto decoder = OpenImageDecoder(source, {});
    EXPECT_EQ(decoder->info().format, ImageFormat::kHeic);
    EXPECT_EQ(decoder->info().width, variant.width);
    EXPECT_EQ(decoder->info().height, variant.height);
    EXPECT_EQ(decoder->info().has_alpha, variant.options.alpha);
    const RgbaImage ours = test::DecodeAll(*decoder);
    const RgbaImage theirs = test::DecodeHeicWithLibheifTool(heic);
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    // heif-convert 1.15 writes a premultiplied file's colours as stored.
    if (!variant.options.premultiplied) EXPECT_LE(OverBackground(ours, theirs).most, 1);
    EXPECT_LT(OverBackground(ours, image).mean, 12.0);
    EXPECT_LT(ColourDifferenceWhereSeen(ours, image), 12.0);
  }
}

// The file went to this row by its brand mif1, but its picture is AV1:
// refused on both systems alike, though Debian's libheif could decode it.
TEST_F(HeicDecoderTest, RefusesAnAv1ImageSayingSo) {
  Bytes avif = test::EncodeHeic(Quarters(16, 16, false), {.alpha = false, .av1 = true});
  test::RenameBrand(avif, "avif", "mif1");
  ASSERT_EQ(DetectImageFormat(avif), ImageFormat::kHeic);
  const auto error = DecodeErrorOf(avif);
  EXPECT_THAT(error, FailsWith(DecodeFailure::kUnsupported));
  ASSERT_TRUE(error);
  EXPECT_THAT(error->what(), HasSubstr("coded in AV1"));
}

// What decoding takes is counted from the file before libheif decodes:
// the working memory, and coded pictures out of proportion to the picture.
TEST_F(HeicDecoderTest, RefusesWorkBeyondTheLimitsBeforeDecoding) {
  const Bytes heic = test::EncodeHeic(Quarters(128, 96, false), {.alpha = false});
  EXPECT_EQ(DecodeErrorOf(heic), std::nullopt);
  const auto tight = DecodeErrorOf(heic, {.max_working_bytes = 100 << 10});
  EXPECT_THAT(tight, FailsWith(DecodeFailure::kRefusedByLimit));
  ASSERT_TRUE(tight);
  EXPECT_THAT(tight->what(), HasSubstr("HEIC refused: decoding it needs"));

  // 2000 pictures of 128 x 96 in the one image: libheif would decode each.
  const auto repeated = DecodeErrorOf(test::HeicWithRepeatedData(heic, 2000));
  EXPECT_THAT(repeated, FailsWith(DecodeFailure::kRefusedByLimit));
  ASSERT_TRUE(repeated);
  EXPECT_THAT(repeated->what(), HasSubstr("out of all proportion"));
  // Twice is within proportion: libheif shows the last.
  EXPECT_EQ(DecodeErrorOf(test::HeicWithRepeatedData(heic, 2)), std::nullopt);

  // A grid of one tile whose data claims a canvas of 30000 x 30000.
  const auto canvas = DecodeErrorOf(test::HeicWithGridCanvas(test::EncodeHeic(Quarters(6, 5, false), {.alpha = false}), 30000, 30000));
  EXPECT_THAT(canvas, FailsWith(DecodeFailure::kRefusedByLimit));
}

// Damage anywhere is an error that names the format, never a crash, a
// print or a picture made up.
TEST_F(HeicDecoderTest, RefusesDamageWithLibheifsReason) {
  const Bytes heic = test::EncodeHeic(Quarters(40, 24, true), {});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  for (size_t at = 0; at < heic.size(); at += 7) {
    Bytes damaged = heic;
    damaged[at] ^= 0x5A;
    MemorySource source(damaged);
    try {
      test::DecodeAll(*OpenImageDecoder(source, {}));
    } catch (const DecodeError& e) {
      if (e.reason() != DecodeFailure::kUnknownFormat) {
        EXPECT_EQ(std::string(e.what()).rfind("HEIC", 0), 0u) << at << ": " << e.what();
      }
    }
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace pic2bmp
