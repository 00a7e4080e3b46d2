#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codecs/format_registry.h"
#include "support/byte_order.h"
#include "support/decode_all.h"
#include "support/encode_jpeg2000.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

using test::DecodeBytes;
using test::DecodeErrorOf;
using test::EncodeJpeg2000;
using test::FailsSaying;
using test::FailsWith;
using test::Jpeg2000Colour;
using test::Jpeg2000Options;
using test::OpenErrorOf;
using test::Rgba;
using test::RgbaImage;
using Bytes = std::vector<uint8_t>;
using test::OverBackground;


// `image` as a lossless file of `options` holds it, read back at 8 bits.
RgbaImage AsStored(const RgbaImage& image, const Jpeg2000Options& options) {
  const bool grey = options.colour == Jpeg2000Colour::kGrey || options.colour == Jpeg2000Colour::kGreyAlpha;
  const bool alpha = options.colour == Jpeg2000Colour::kGreyAlpha || options.colour == Jpeg2000Colour::kRgba;
  const int bits = options.bits;
  auto sample = [&](uint8_t v) -> uint8_t {
    if (bits >= 8) return v;
    const int max = (1 << bits) - 1;
    return static_cast<uint8_t>(((v >> (8 - bits)) * 255 + max / 2) / max);
  };
  return test::MakeImage(image.width, image.height, [&](uint32_t x, uint32_t y) {
    const Rgba p = image.pixel(x, y);
    const uint8_t red = sample(p[0]);
    return Rgba{red, grey ? red : sample(p[1]), grey ? red : sample(p[2]), alpha ? sample(p[3]) : uint8_t{255}};
  });
}

bool HasOpenJpegTools() {
#if defined(_WIN32)
  return false;
#else
  return std::filesystem::exists("/usr/bin/opj_decompress");
#endif
}

// Each kind of file, decoded as OpenJPEG's own opj_decompress decodes it
// to PNG (within 1 over a background), and, when lossless, to the very
// samples it was made of.
TEST(Jpeg2000DecoderTest, MatchesOpjDecompress) {
  const bool tools = HasOpenJpegTools();
  test::TempDir dir;
  const RgbaImage image = test::TestPattern(67, 45, true);
  struct Case {
    const char* name;
    Jpeg2000Options options;
  };
  const Case cases[] = {
      {"grey", {.colour = Jpeg2000Colour::kGrey}},
      {"grey and alpha", {.colour = Jpeg2000Colour::kGreyAlpha}},
      {"RGB", {.colour = Jpeg2000Colour::kRgb}},
      {"RGBA", {.colour = Jpeg2000Colour::kRgba}},
      {"RGBA codestream", {.colour = Jpeg2000Colour::kRgba, .codestream = true}},
      {"12 bits", {.colour = Jpeg2000Colour::kRgb, .bits = 12}},
      {"16 bits", {.colour = Jpeg2000Colour::kRgba, .bits = 16}},
      {"4 bits", {.colour = Jpeg2000Colour::kGreyAlpha, .bits = 4}},
      {"1 bit", {.colour = Jpeg2000Colour::kGrey, .bits = 1}},
      {"signed", {.colour = Jpeg2000Colour::kRgb, .is_signed = true}},
      {"signed 12 bits", {.colour = Jpeg2000Colour::kGrey, .bits = 12, .is_signed = true}},
      {"tiles", {.colour = Jpeg2000Colour::kRgb, .tile = 32}},
      {"lossy in layers", {.colour = Jpeg2000Colour::kRgba, .lossy = true, .layers = 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = EncodeJpeg2000(image, c.options);
    const RgbaImage ours = DecodeBytes(bytes);
    if (!c.options.lossy) {
      EXPECT_EQ(ours, AsStored(image, c.options));
    }
    if (!tools) continue;
    const std::filesystem::path file = dir / (c.options.codestream ? "in.j2k" : "in.jp2");
    test::WriteFile(file, bytes);
    const std::filesystem::path png = dir / "out.png";
    const test::ProgramResult result =
        test::RunProgram("/usr/bin/opj_decompress", {"-quiet", "-i", file.string(), "-o", png.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_LE(test::MaxDifference(OverBackground(ours), OverBackground(DecodeBytes(test::ReadFile(png)))), 1);
  }
  if (!tools) GTEST_SKIP() << "opj_decompress (Debian package libopenjp2-tools) is not installed";
}

// Where the first marker FF `second` is.
size_t MarkerAt(const Bytes& bytes, uint8_t second) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == second) return i;
  }
  throw std::invalid_argument("no such marker");
}

TEST(Jpeg2000DecoderTest, RefusesWhatItDoesNotReadOrWouldTakeTooMuch) {
  const RgbaImage image = test::TestPattern(64, 64);
  Bytes many_layers = EncodeJpeg2000(image, {.codestream = true});
  test::PutBe(many_layers, MarkerAt(many_layers, 0x52) + 6, 65535, 2);  // COD's layer count
  // Tiles of 24 x 16 over 982808 x 16 pixels, for which OpenJPEG would take
  // 233 MB as it reads the SIZ marker.
  Bytes many_tiles = EncodeJpeg2000(image, {.codestream = true});
  const size_t siz = MarkerAt(many_tiles, 0x51);
  test::PutBe(many_tiles, siz + 6, 982808, 4);
  test::PutBe(many_tiles, siz + 10, 16, 4);
  test::PutBe(many_tiles, siz + 22, 24, 4);
  test::PutBe(many_tiles, siz + 26, 16, 4);
  struct Case {
    const char* name;
    Bytes bytes;
    DecodeLimits limits;
    DecodeFailure reason;
    std::string message;
  };
  const Case cases[] = {
      {"subsampled chroma",
       EncodeJpeg2000(image, {.subsampling = 2}),
       {},
       DecodeFailure::kUnsupported,
       "JPEG 2000 unsupported: a component sampled at 1 in 2 x 2 pixels (subsampled chroma) is not read"},
      {"tiles of 8 x 8",
       EncodeJpeg2000(image, {.tile = 8}),
       {},
       DecodeFailure::kRefusedByLimit,
       "JPEG 2000 refused: 8 x 8 tiles for 64 x 64 pixels, out of proportion"},
      {"65535 layers", many_layers, {}, DecodeFailure::kRefusedByLimit, ""},
      {"40951 tiles",
       many_tiles,
       {},
       DecodeFailure::kRefusedByLimit,
       "JPEG 2000 refused: 40951 tiles need 499 MiB to be read, more than the 256 MiB allowed"},
      {"components past the working memory",
       EncodeJpeg2000(image, {.colour = Jpeg2000Colour::kRgba}),
       {.max_working_bytes = 4 * 4 * 64 * 64},
       DecodeFailure::kRefusedByLimit,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message.empty()) {
      EXPECT_THAT(OpenErrorOf(c.bytes, c.limits), FailsWith(c.reason));
    } else {
      EXPECT_THAT(OpenErrorOf(c.bytes, c.limits), FailsSaying(c.reason, c.message));
    }
  }
  // The same picture within the limits.
  EXPECT_EQ(OpenErrorOf(EncodeJpeg2000(image, {.colour = Jpeg2000Colour::kRgba}), {.max_working_bytes = 1 << 20}),
            std::nullopt);
}

// Damage OpenJPEG finds is refused with its reason, and never printed.
TEST(Jpeg2000DecoderTest, RefusesADamagedFileWithOpenJpegsReason) {
  Bytes no_components = EncodeJpeg2000(test::TestPattern(32, 32), {.codestream = true});
  test::PutBe(no_components, MarkerAt(no_components, 0x51) + 38, 0, 2);  // Csiz
  ::testing::internal::CaptureStderr();
  const auto error = DecodeErrorOf(no_components);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_THAT(error, FailsWith(DecodeFailure::kCorrupt));
  EXPECT_THAT(error->what(), ::testing::StartsWith("JPEG 2000 corrupt: "));
  EXPECT_GT(std::string(error->what()).size(), std::string("JPEG 2000 corrupt: ").size() + 5);
}

}  // namespace
}  // namespace pic2bmp
