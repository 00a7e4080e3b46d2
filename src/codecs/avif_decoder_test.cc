#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/format_registry.h"
#include "support/byte_order.h"
#include "support/decode_all.h"
#include "support/encode_avif.h"
#include "support/encode_png.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

using test::AvifChroma;
using test::AvifOptions;
using test::FailsSaying;
using test::FailsWith;
using test::Rgba;
using test::RgbaImage;
using Bytes = std::vector<uint8_t>;
using test::OverBackground;

class AvifDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::CanEncodeAvif()) GTEST_SKIP() << "this build's libavif cannot write AVIF";
  }
};

// The places of a box type's four letters in `bytes`.
std::vector<size_t> PlacesOf(const Bytes& bytes, const char (&type)[5]) {
  std::vector<size_t> places;
  for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (std::equal(type, type + 4, bytes.begin() + static_cast<ptrdiff_t>(at))) places.push_back(at);
  }
  return places;
}

uint32_t GetBe(const Bytes& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

// The ispe properties that say `width` x `height` made to say otherwise.
Bytes WithIspe(Bytes avif, uint32_t width, uint32_t height, uint32_t new_width, uint32_t new_height) {
  for (const size_t at : PlacesOf(avif, "ispe")) {
    if (GetBe(avif, at + 8) == width && GetBe(avif, at + 12) == height) {
      test::PutBe(avif, at + 8, new_width, 4);
      test::PutBe(avif, at + 12, new_height, 4);
    }
  }
  return avif;
}

RgbaImage WithOpaqueAlpha(RgbaImage image) {
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}


// Each kind of AVIF the encoder writes comes back as its source, within
// what its coding loses: lossless pictures exactly, deeper ones within the
// rounding of 8 bits to their depth and back.
TEST_F(AvifDecoderTest, DecodesEachKindCloseToItsSource) {
  const RgbaImage pattern = WithOpaqueAlpha(test::TestPattern(128, 96));
  const RgbaImage with_alpha = test::TestPattern(128, 96, true);
  const RgbaImage grey = test::GreyLevels(128, 96, 8);
  struct Case {
    const char* name;
    RgbaImage image;
    AvifOptions options;
    int tolerance;
    bool has_alpha;
  };
  const Case cases[] = {
      {"8-bit lossless", pattern, {}, 0, false},
      {"8-bit 4:2:0 BT.601", pattern, {.chroma = AvifChroma::k420, .quantizer = 4}, 8, false},
      {"8-bit 4:2:2 BT.709 limited range",
       pattern,
       {.chroma = AvifChroma::k422, .quantizer = 4, .limited_range = true, .matrix = 1},
       8,
       false},
      {"10-bit lossless", pattern, {.depth = 10}, 1, false},
      {"12-bit 4:2:0", pattern, {.depth = 12, .chroma = AvifChroma::k420, .quantizer = 4}, 8, false},
      {"grey", grey, {.chroma = AvifChroma::k400}, 1, false},
      {"alpha lossless", with_alpha, {}, 0, true},
      {"10-bit alpha", with_alpha, {.depth = 10}, 1, true},
      {"grid of 2 x 2", WithOpaqueAlpha(test::TestPattern(128, 128)), {.grid_columns = 2, .grid_rows = 2}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes avif = test::EncodeAvif(c.image, c.options);
    MemorySource source(avif);
    const auto decoder = OpenImageDecoder(source, {});
    EXPECT_EQ(decoder->info().width, c.image.width);
    EXPECT_EQ(decoder->info().height, c.image.height);
    EXPECT_EQ(decoder->info().has_alpha, c.has_alpha);
    EXPECT_LE(test::MaxDifference(test::DecodeAll(*decoder), c.image), c.tolerance);
  }
}

// Stored premultiplied, the colours come back straight: where alpha is half,
// a decoder that left them premultiplied would give half the colour.
TEST_F(AvifDecoderTest, UndoesPremultipliedAlpha) {
  const RgbaImage image = test::MakeImage(64, 64, [](uint32_t x, uint32_t y) {
    return Rgba{200, static_cast<uint8_t>(4 * x), static_cast<uint8_t>(3 * y), static_cast<uint8_t>(x < 32 ? 255 : 128)};
  });
  const RgbaImage decoded = test::DecodeBytes(test::EncodeAvif(image, {.premultiplied = true}));
  EXPECT_LE(test::MaxDifference(decoded, image), 2);
}

// The picture shows as irot and then imir say, checked by where the stored
// picture's corners go: a quarter turn anticlockwise takes the top right
// corner to the top left.
TEST_F(AvifDecoderTest, ShowsThePictureTurnedAndMirrored) {
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  // 64 x 32, each quarter one colour.
  const RgbaImage stored = test::MakeImage(64, 32, [&](uint32_t x, uint32_t y) {
    return y < 16 ? (x < 32 ? red : green) : (x < 32 ? blue : white);
  });
  struct Case {
    int rotation, mirror;
    uint32_t width, height;
    Rgba top_left, top_right, bottom_left, bottom_right;
  };
  const Case cases[] = {
      {0, -1, 64, 32, red, green, blue, white},   {1, -1, 32, 64, green, white, red, blue},
      {2, -1, 64, 32, white, blue, green, red},   {3, -1, 32, 64, blue, red, white, green},
      {-1, 1, 64, 32, green, red, white, blue},   {-1, 0, 64, 32, blue, white, red, green},
      {1, 0, 32, 64, red, blue, green, white},    {3, 1, 32, 64, red, blue, green, white},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "irot " << c.rotation << ", imir " << c.mirror);
    const RgbaImage shown =
        test::DecodeBytes(test::EncodeAvif(stored, {.rotation = c.rotation, .mirror = c.mirror, .store_as_given = true}));
    ASSERT_EQ(shown.width, c.width);
    ASSERT_EQ(shown.height, c.height);
    EXPECT_EQ(shown.pixel(0, 0), c.top_left);
    EXPECT_EQ(shown.pixel(c.width - 1, 0), c.top_right);
    EXPECT_EQ(shown.pixel(0, c.height - 1), c.bottom_left);
    EXPECT_EQ(shown.pixel(c.width - 1, c.height - 1), c.bottom_right);
    EXPECT_EQ(shown, test::AsShown(stored, c.rotation, c.mirror));
  }
  // The size refused is the size shown.
  EXPECT_THAT(test::OpenErrorOf(test::EncodeAvif(stored, {.rotation = 1, .store_as_given = true}), {.max_pixels = 2047}),
              FailsSaying(DecodeFailure::kRefusedByLimit,
                          "AVIF refused: 32 x 64 pixels exceeds the limit of 2047 pixels"));
}

TEST_F(AvifDecoderTest, ShowsTheFirstFrameOfASequence) {
  const RgbaImage first = WithOpaqueAlpha(test::TestPattern(32, 32));
  const RgbaImage second = test::MakeImage(32, 32, [](uint32_t, uint32_t) { return Rgba{9, 9, 9, 255}; });
  const Bytes avis = test::EncodeAvif(first, {.later_frames = {second, second}});
  ASSERT_FALSE(PlacesOf(avis, "avis").empty());
  EXPECT_EQ(DetectImageFormat(avis), ImageFormat::kAvif);
  EXPECT_EQ(test::DecodeBytes(avis), first);
}

// Broken picture data is refused with libavif's reason, and nothing that
// dav1d says of it reaches stderr.
TEST_F(AvifDecoderTest, RefusesDamagedPictureDataQuietly) {
  const Bytes avif = test::EncodeAvif(test::TestPattern(64, 64), {.quantizer = 30});
  const size_t data = PlacesOf(avif, "mdat").back() + 4;
  Bytes damaged = avif;
  for (size_t i = data; i < damaged.size(); ++i) damaged[i] = static_cast<uint8_t>(0xA5 ^ i);
  ::testing::internal::CaptureStderr();
  EXPECT_THAT(test::DecodeErrorOf(damaged),
              FailsSaying(DecodeFailure::kCorrupt,
                          "AVIF corrupt: Decoding of color planes failed: tile->codec->getNextImage() failed"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// What would take work or memory out of proportion to the picture is
// refused before it is decoded.
TEST_F(AvifDecoderTest, RefusesWhatWouldTakeTooMuch) {
  // 1.5 million pixels: 4.5 MiB of planes, which dav1d decodes into, and
  // 6 MiB of RGB, besides dav1d's own (which grows with its threads, one for
  // each processor up to 8).
  const Bytes large = test::EncodeAvif(test::TestPattern(1024, 1536), {.quantizer = 63});
  EXPECT_THAT(test::OpenErrorOf(large, {.max_working_bytes = uint64_t{16} << 20}),
              FailsWith(DecodeFailure::kRefusedByLimit));
  EXPECT_THAT(test::OpenErrorOf(large, {.max_working_bytes = uint64_t{16} << 20})->what(),
              testing::StartsWith("AVIF refused: a picture of 1024 x 1536 pixels needs "));
  EXPECT_EQ(test::OpenErrorOf(large, {.max_working_bytes = uint64_t{40} << 20}), std::nullopt);

  // A picture whose header says 8 x 8 and whose frame is 64 x 64: dav1d
  // stops at the frame's header.
  const Bytes small_header = WithIspe(test::EncodeAvif(test::TestPattern(64, 64)), 64, 64, 8, 8);
  ::testing::internal::CaptureStderr();
  EXPECT_THAT(test::DecodeErrorOf(small_header), FailsWith(DecodeFailure::kCorrupt));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // And one whose header says 128 x 128 for a frame of 64 x 64, which
  // libavif would scale where it has libyuv, and fail where it has not.
  EXPECT_THAT(test::DecodeErrorOf(WithIspe(test::EncodeAvif(test::TestPattern(64, 64)), 64, 64, 128, 128)),
              FailsSaying(DecodeFailure::kCorrupt, "AVIF corrupt: a frame's size is not the size its header gives"));

  // A grid of one column whose two 64 x 64 cells make a picture of 1 x 65
  // (a grid's last column and row may be cropped): 8192 pixels decoded for
  // 65 shown.
  Bytes grid = test::EncodeAvif(WithOpaqueAlpha(test::TestPattern(64, 128)), {.grid_rows = 2});
  grid = WithIspe(grid, 64, 128, 1, 65);
  // The grid's own description: version, flags, rows - 1, columns - 1,
  // width, height.
  const Bytes description = {0, 0, 1, 0, 0, 64, 0, 128};
  const auto at = std::search(grid.begin(), grid.end(), description.begin(), description.end());
  ASSERT_NE(at, grid.end());
  const size_t place = static_cast<size_t>(at - grid.begin());
  test::PutBe(grid, place + 4, 1, 2);
  test::PutBe(grid, place + 6, 65, 2);
  EXPECT_THAT(test::OpenErrorOf(grid), FailsSaying(DecodeFailure::kRefusedByLimit,
                                                   "AVIF refused: a grid's 2 cells hold 8192 pixels, far more than "
                                                   "the 65 they show"));
}

// The same pixels as libavif's own tool, avifdec, gives (converting without
// libyuv, as it does for 16-bit output), within 1 over a background, for
// pictures its encoder avifenc writes. avifdec writes the picture as stored,
// without its rotation and mirroring, which are applied to its output here.
TEST_F(AvifDecoderTest, GivesThePixelsOfAvifdec) {
  const std::filesystem::path avifenc = "/usr/bin/avifenc", avifdec = "/usr/bin/avifdec";
  if (!std::filesystem::exists(avifenc) || !std::filesystem::exists(avifdec)) {
    GTEST_SKIP() << "avifenc and avifdec (Debian's libavif-bin) are not installed";
  }
  test::TempDir dir;
  struct Case {
    const char* name;
    bool alpha;
    std::vector<std::string> options;
    int rotation = -1, mirror = -1;
  };
  const Case cases[] = {
      {"8-bit 4:2:0", false, {"-y", "420", "--min", "20", "--max", "30"}},
      {"8-bit 4:4:4 limited range", false, {"-y", "444", "-r", "limited", "--min", "10", "--max", "10"}},
      {"10-bit 4:2:2", false, {"-d", "10", "-y", "422", "--min", "20", "--max", "30"}},
      {"12-bit 4:2:0", false, {"-d", "12", "-y", "420", "--min", "10", "--max", "10"}},
      {"alpha", true, {"-y", "420", "--min", "20", "--max", "30", "--minalpha", "10", "--maxalpha", "20"}},
      {"premultiplied alpha", true, {"-y", "444", "--premultiply", "--min", "10", "--max", "10"}},
      {"grid of 3 x 2", false, {"--grid", "3x2", "-y", "420", "--min", "20", "--max", "30"}},
      {"turned and mirrored", true, {"--irot", "1", "--imir", "0", "-y", "420", "--min", "20", "--max", "30"}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbaImage source = c.alpha ? test::TestPattern(192, 128, true) : WithOpaqueAlpha(test::TestPattern(192, 128));
    test::WriteFile(dir / "source.png", test::EncodePng(source));
    std::vector<std::string> encode = c.options;
    const std::string png = (dir / "source.png").string(), avif = (dir / "made.avif").string();
    const std::string reference_png = (dir / "reference.png").string();
    encode.insert(encode.end(), {"-s", "8", "-c", "aom", png, avif});
    const test::ProgramResult encoded = test::RunProgram(avifenc, encode);
    ASSERT_EQ(encoded.status, 0) << encoded.out << encoded.err;
    const test::ProgramResult decoded = test::RunProgram(
        avifdec, {"-d", "16", "-u", "bilinear", avif, reference_png});
    ASSERT_EQ(decoded.status, 0) << decoded.out << decoded.err;

    const RgbaImage reference =
        test::AsShown(test::DecodeBytes(test::ReadFile(dir / "reference.png")), c.rotation, c.mirror);
    const RgbaImage ours = test::DecodeBytes(test::ReadFile(dir / "made.avif"));
    ASSERT_EQ(ours.width, reference.width);
    ASSERT_EQ(ours.height, reference.height);
    EXPECT_LE(test::MaxDifference(OverBackground(ours), OverBackground(reference)), 1);
  }
}

}  // namespace
}  // namespace pic2bmp
