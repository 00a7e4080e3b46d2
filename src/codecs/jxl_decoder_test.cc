// The JPEG XL decoder against djxl, over pictures cjxl makes at test time
// (Debian's libjxl-tools; skipped where they cannot run, as on Windows,
// whose program tools/compare-builds holds to the Linux one over cjxl's
// pictures).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/format_registry.h"
#include "support/decode_all.h"
#include "support/encode_gif.h"
#include "support/encode_jxl.h"
#include "support/encode_png.h"

namespace pic2bmp {
namespace {

using test::DecodeErrorOf;
using test::FailsSaying;
using test::FailsWith;
using test::OpenErrorOf;
using test::RgbaImage;
using Bytes = std::vector<uint8_t>;
using test::OverBackground;

constexpr test::Rgba kBackground{40, 200, 90, 255};

class JxlDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::JxlToolsAvailable()) GTEST_SKIP() << "cjxl and djxl (libjxl-tools) cannot run here";
  }
};


struct DjxlCase {
  std::string name;
  Bytes input;            // what cjxl reads
  std::string extension;  // of its kind
  std::vector<std::string> arguments;
  bool has_alpha;
  friend void PrintTo(const DjxlCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<DjxlCase> DjxlCases() {
  const RgbaImage colour = test::TestPattern(70, 45);
  const RgbaImage clear = test::TestPattern(70, 45, true);
  const RgbaImage grey = test::GreyLevels(33, 20, 8);
  const RgbaImage grey_clear = test::GreyLevels(33, 20, 8, true);
  const RgbaImage second = test::FewColours(70, 45, 7, true);
  // A GIF's pixels are opaque or clear.
  const RgbaImage cut_out = test::MakeImage(70, 45, [&](uint32_t x, uint32_t y) {
    test::Rgba p = second.pixel(x, y);
    p[3] = p[3] < 128 ? 0 : 255;
    return p;
  });
  const auto png = [](const RgbaImage& image, test::PngOptions options = {}) { return test::EncodePng(image, options); };
  using test::PngColour;
  // A gAMA chunk (the gamma times 100000) names the picture's light: cjxl
  // keeps it as the colour encoding, which libjxl decodes to, as djxl does.
  const auto with_gamma = [&](uint32_t gamma) {
    return test::WithPngChunksBefore(png(colour, {.colour = PngColour::kRgb}), "IDAT",
                                     {{"gAMA", {static_cast<uint8_t>(gamma >> 24), static_cast<uint8_t>(gamma >> 16),
                                                static_cast<uint8_t>(gamma >> 8), static_cast<uint8_t>(gamma)}}});
  };
  return {
      {"lossless", png(clear), ".png", {"-d", "0"}, true},
      {"lossless_rgb", png(colour, {.colour = PngColour::kRgb}), ".png", {"-d", "0"}, false},
      {"lossy", png(colour, {.colour = PngColour::kRgb}), ".png", {"-d", "1"}, false},
      {"lossy_far", png(colour, {.colour = PngColour::kRgb}), ".png", {"-d", "8", "-e", "3"}, false},
      {"lossy_alpha", png(clear), ".png", {"-d", "1.5"}, true},
      {"lossy_modular", png(clear), ".png", {"-d", "1", "-m", "1"}, true},
      {"premultiplied", png(clear), ".png", {"-d", "0", "--premultiply=1"}, true},
      {"container", png(clear), ".png", {"-d", "1", "--container=1"}, true},
      {"grey", png(grey, {.colour = PngColour::kGrey}), ".png", {"-d", "0"}, false},
      {"grey_lossy", png(grey, {.colour = PngColour::kGrey}), ".png", {"-d", "2"}, false},
      {"grey_alpha", png(grey_clear, {.colour = PngColour::kGreyAlpha}), ".png", {"-d", "0"}, true},
      {"sixteen_bits", png(colour, {.colour = PngColour::kRgb, .bit_depth = 16}), ".png", {"-d", "0"}, false},
      {"sixteen_bits_lossy", png(colour, {.colour = PngColour::kRgb, .bit_depth = 16}), ".png", {"-d", "1"}, false},
      {"linear_light", with_gamma(100000), ".png", {"-d", "1"}, false},
      {"gamma", with_gamma(30000), ".png", {"-d", "1"}, false},
      {"gamma_lossless", with_gamma(30000), ".png", {"-d", "0"}, false},
      {"animation_first_frame", test::EncodeApng(clear, second), ".png", {"-d", "0"}, true},
      {"animation_lossy_first_frame", test::EncodeApng(clear, second), ".png", {"-d", "1"}, true},
      {"gif_animation_first_frame",
       test::EncodeGif({{.image = test::FewColours(70, 45, 9)}, {.image = cut_out, .local_colours = true}}), ".gif",
       {"-d", "0"}, true},
  };
}

class JxlAgainstDjxlTest : public ::testing::TestWithParam<DjxlCase> {
 protected:
  void SetUp() override {
    if (!test::JxlToolsAvailable()) GTEST_SKIP() << "cjxl and djxl (libjxl-tools) cannot run here";
  }
};

// Within 1 of djxl's picture over a background: djxl rounds deep samples
// into its 16-bit PNG, which the PNG decoder cuts to 8 bits.
TEST_P(JxlAgainstDjxlTest, MatchesDjxlOverABackground) {
  const DjxlCase& c = GetParam();
  const Bytes jxl = test::EncodeJxl(c.input, c.extension, c.arguments);
  const RgbaImage reference = test::DecodeWithDjxl(jxl);
  MemorySource source(jxl);
  const auto decoder = OpenImageDecoder(source, {});
  EXPECT_EQ(decoder->info().format, ImageFormat::kJpegXl);
  EXPECT_EQ(decoder->info().has_alpha, c.has_alpha);
  const RgbaImage ours = test::DecodeAll(*decoder);
  ASSERT_EQ(ours.width, reference.width);
  ASSERT_EQ(ours.height, reference.height);
  EXPECT_LE(test::MaxDifference(OverBackground(ours, kBackground), OverBackground(reference, kBackground)), 1);
  if (!c.has_alpha) {
    for (size_t i = 3; i < ours.rgba.size(); i += 4) ASSERT_EQ(ours.rgba[i], 255) << i / 4;
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, JxlAgainstDjxlTest, ::testing::ValuesIn(DjxlCases()),
                         [](const auto& info) { return info.param.name; });

// Lossless pictures come back exactly: the first frame of an animation as
// it is, and straight alpha (premultiplied as stored or not) with its colour
// wherever alpha is not 0.
TEST_F(JxlDecoderTest, LosslessPicturesComeBackExactly) {
  const RgbaImage first = test::FewColours(20, 12, 9, true);
  const RgbaImage second = test::FewColours(20, 12, 5, false);
  EXPECT_EQ(test::DecodeBytes(test::EncodeJxl(test::EncodeApng(first, second), ".png", {"-d", "0"})), first);
  const RgbaImage opaque = test::TestPattern(20, 12);
  EXPECT_EQ(test::DecodeBytes(test::EncodeJxl(opaque, {"-d", "0"})), opaque);
  const RgbaImage half = test::MakeImage(8, 4, [](uint32_t x, uint32_t y) {
    return test::Rgba{static_cast<uint8_t>(30 * x), 200, static_cast<uint8_t>(60 * y), 255};
  });
  EXPECT_EQ(test::DecodeBytes(test::EncodeJxl(half, {"-d", "0", "--premultiply=1"})), half);
}

// A PNG whose eXIf chunk names `orientation`, which cjxl takes into the
// codestream's own.
Bytes PngWithOrientation(const RgbaImage& image, uint8_t orientation) {
  const Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8,  // big-endian TIFF, its directory at 8
                      0, 1,                          // one entry
                      0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0,  // Orientation, a SHORT
                      0, 0, 0, 0};                   // no next directory
  return test::WithPngChunksBefore(test::EncodePng(image), "IDAT", {{"eXIf", exif}});
}

// Each orientation drawn as a viewer shows it, as djxl draws it: 5 to 8
// turn the picture on its side.
TEST_F(JxlDecoderTest, DrawsEachOrientationAsAViewerShowsIt) {
  const RgbaImage stored = test::MakeImage(5, 3, [](uint32_t x, uint32_t y) {
    return test::Rgba{static_cast<uint8_t>(40 * x), static_cast<uint8_t>(90 * y), 7, 255};
  });
  for (uint8_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(static_cast<int>(orientation));
    const Bytes jxl = test::EncodeJxl(PngWithOrientation(stored, orientation), ".png", {"-d", "0"});
    const RgbaImage shown = test::DecodeBytes(jxl);
    EXPECT_EQ(shown, test::DecodeWithDjxl(jxl));
    EXPECT_EQ(shown.width, orientation >= 5 ? 3u : 5u);
    if (orientation == 6) {
      // Turned a quarter clockwise: the stored bottom-left corner is shown
      // at the top left.
      EXPECT_EQ(shown.pixel(0, 0), stored.pixel(0, 2));
      EXPECT_EQ(shown.pixel(2, 4), stored.pixel(4, 0));
    }
  }
}

TEST_F(JxlDecoderTest, RefusesWhatWouldTakeMoreWorkingMemoryThanAllowed) {
  const Bytes jxl = test::EncodeJxl(test::TestPattern(300, 200, true), {"-d", "1"});
  EXPECT_EQ(OpenErrorOf(jxl, {.max_working_bytes = 32 << 20}), std::nullopt);
  EXPECT_THAT(OpenErrorOf(jxl, {.max_working_bytes = 4 << 20}),
              FailsSaying(DecodeFailure::kRefusedByLimit,
                          "JPEG XL refused: decoding 300 x 200 pixels needs 12004791 bytes, more than the 4 MiB allowed"));
  // An alpha channel beside lossy (XYB) colour costs libjxl more than one
  // beside lossless.
  const Bytes lossless = test::EncodeJxl(test::TestPattern(300, 200, true), {"-d", "0"});
  EXPECT_THAT(OpenErrorOf(jxl, {.max_working_bytes = 11 << 20}), FailsWith(DecodeFailure::kRefusedByLimit));
  EXPECT_EQ(OpenErrorOf(lossless, {.max_working_bytes = 11 << 20}), std::nullopt);
  // From the header alone, before any of the picture's data is there.
  EXPECT_THAT(OpenErrorOf(test::JxlHeader(5000, 4000)), FailsWith(DecodeFailure::kRefusedByLimit));
  EXPECT_THAT(OpenErrorOf(test::JxlHeader(20000, 20000)),
              FailsSaying(DecodeFailure::kRefusedByLimit,
                          "JPEG XL refused: 20000 x 20000 pixels exceeds the limit of 268435456 pixels"));
}

// The frames of no duration before the first shown are layers drawn into
// it: a few kilobytes may hold thousands, each as large as the picture.
TEST_F(JxlDecoderTest, RefusesAFirstFrameOfTooManyLayers) {
  auto layers = [](int count) {
    std::vector<test::GifFrame> frames(count, test::GifFrame{.image = test::FewColours(256, 256, 3)});
    // cjxl gives a GIF's frames of no delay no duration.
    return test::EncodeJxl(test::EncodeGif(frames), ".gif", {"-d", "0"});
  };
  // 2^24 pixels are 256 layers of 256 x 256.
  EXPECT_EQ(OpenErrorOf(layers(256)), std::nullopt);
  EXPECT_THAT(OpenErrorOf(layers(257)),
              FailsSaying(DecodeFailure::kRefusedByLimit,
                          "JPEG XL refused: its first frame is drawn from 257 layers or more, which cover more than "
                          "16777216 pixels"));
}

// What went wrong, in words, as libjxl's status cannot say it: where the
// bytes ran out, or that they make no sense; and nothing of libjxl's own on
// standard error.
TEST_F(JxlDecoderTest, SaysWhetherTheFileEndsEarlyOrIsCorrupt) {
  const Bytes jxl = test::EncodeJxl(test::TestPattern(64, 48), {"-d", "1"});
  ASSERT_EQ(jxl[0], 0xFF) << "a bare codestream";
  Bytes scrambled = jxl;
  for (size_t i = scrambled.size() / 3; i < scrambled.size(); i += 3) scrambled[i] ^= 0xFF;
  ::testing::internal::CaptureStderr();
  EXPECT_THAT(DecodeErrorOf(Bytes(jxl.begin(), jxl.begin() + 3)),
              FailsSaying(DecodeFailure::kTruncated, "JPEG XL truncated: the file ends in its header"));
  EXPECT_THAT(DecodeErrorOf(Bytes(jxl.begin(), jxl.end() - 10)),
              FailsSaying(DecodeFailure::kTruncated, "JPEG XL truncated: the file ends before its picture does"));
  EXPECT_THAT(DecodeErrorOf(test::JxlHeader(6, 5)),
              FailsSaying(DecodeFailure::kTruncated, "JPEG XL truncated: the file ends before its picture does"));
  EXPECT_THAT(DecodeErrorOf(scrambled),
              FailsSaying(DecodeFailure::kCorrupt, "JPEG XL corrupt: its picture data is not valid"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace pic2bmp
