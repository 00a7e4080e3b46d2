#include "codecs/wic/wic_decoder.h"

#include "codecs/format_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/flat_jpeg.h"
#include "support/plain_gif.h"
#include "support/plain_tiff.h"
#include "support/stored_png.h"
#include "support/decode_all.h"
#include "support/rgba_image.h"

namespace pic2bmp::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Optional;

constexpr uint32_t kWidth = 13, kHeight = 7;  // odd sizes: no row happens to be aligned

RgbaImage Opaque(RgbaImage image) {
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

// Keeps the first `channels` of each pixel.
std::vector<uint8_t> Samples(const RgbaImage& image, std::initializer_list<int> channels) {
  std::vector<uint8_t> samples;
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    for (int c : channels) samples.push_back(image.rgba[i + c]);
  }
  return samples;
}

// A palette of the image's colours, and each pixel's index into it.
struct Indexed {
  std::vector<Rgba> colours;
  std::vector<uint8_t> indices;
};

Indexed Index(const RgbaImage& image) {
  Indexed indexed;
  std::map<Rgba, uint8_t> seen;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const auto [at, added] = seen.try_emplace(image.pixel(x, y), static_cast<uint8_t>(indexed.colours.size()));
      if (added) indexed.colours.push_back(at->first);
      indexed.indices.push_back(at->second);
    }
  }
  return indexed;
}

std::vector<uint8_t> PngOf(const RgbaImage& image, uint8_t colour_type, std::vector<uint8_t> rows) {
  PngLayout layout;
  layout.width = image.width;
  layout.height = image.height;
  layout.colour_type = colour_type;
  layout.rows = std::move(rows);
  return StoredPng(layout);
}

struct LosslessCase {
  const char* name;
  std::vector<uint8_t> bytes;
  RgbaImage expected;
  ImageFormat format;
  bool has_alpha;
};

std::vector<LosslessCase> LosslessCases() {
  const RgbaImage clear = TestPattern(kWidth, kHeight, true);
  const RgbaImage grey = MakeImage(kWidth, kHeight, [](uint32_t x, uint32_t y) {
    const auto g = static_cast<uint8_t>(x * 19 + y * 31);
    return Rgba{g, g, g, static_cast<uint8_t>(255 - x * 20)};
  });
  std::vector<LosslessCase> cases;
  cases.push_back({"png_rgba", PngOf(clear, 6, clear.rgba), clear, ImageFormat::kPng, true});
  cases.push_back({"png_rgb", PngOf(clear, 2, Samples(clear, {0, 1, 2})), Opaque(clear), ImageFormat::kPng, false});
  cases.push_back({"png_grey_alpha", PngOf(grey, 4, Samples(grey, {0, 3})), grey, ImageFormat::kPng, true});

  // Sixteen bits a sample: the low bytes are all ones, so that rounding
  // rather than keeping the high byte would show.
  std::vector<uint8_t> wide;
  for (uint8_t sample : clear.rgba) wide.insert(wide.end(), {sample, 0xFF});
  PngLayout wide_layout{kWidth, kHeight, 16, 6, {}, {}, wide};
  cases.push_back({"png_rgba16", StoredPng(wide_layout), clear, ImageFormat::kPng, true});

  const RgbaImage few = FewColours(kWidth, kHeight, 6, true);
  const Indexed indexed = Index(few);
  PngLayout palette{kWidth, kHeight, 8, 3, {}, {}, indexed.indices};
  for (const Rgba& c : indexed.colours) {
    palette.palette.insert(palette.palette.end(), {c[0], c[1], c[2]});
    palette.transparency.push_back(c[3]);
  }
  cases.push_back({"png_palette_trns", StoredPng(palette), few, ImageFormat::kPng, true});

  // The first colour is the GIF's transparent one: it keeps its table
  // colour, with alpha 0.
  const RgbaImage opaque_few = FewColours(kWidth, kHeight, 6);
  const Indexed gif_indexed = Index(opaque_few);
  GifLayout gif{kWidth, kHeight, std::vector<uint8_t>(256 * 3), gif_indexed.indices, 0};
  for (size_t i = 0; i < gif_indexed.colours.size(); ++i) {
    for (int c = 0; c < 3; ++c) gif.palette[i * 3 + c] = gif_indexed.colours[i][c];
  }
  RgbaImage gif_expected = opaque_few;
  for (size_t i = 0; i < gif_indexed.indices.size(); ++i) {
    if (gif_indexed.indices[i] == 0) gif_expected.rgba[i * 4 + 3] = 0;
  }
  cases.push_back({"gif_transparent_index", PlainGif(gif), gif_expected, ImageFormat::kGif, true});
  gif.transparent.reset();
  cases.push_back({"gif_opaque", PlainGif(gif), opaque_few, ImageFormat::kGif, false});

  cases.push_back({"tiff_rgba", PlainTiff(clear, true), clear, ImageFormat::kTiff, true});
  cases.push_back({"tiff_rgb", PlainTiff(clear, false), Opaque(clear), ImageFormat::kTiff, false});
  return cases;
}

TEST(WicDecoderTest, DecodesLosslessPicturesExactly) {
  for (const LosslessCase& c : LosslessCases()) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.bytes);
    const auto decoder = OpenImageDecoder(source, {});
    EXPECT_EQ(decoder->info().format, c.format);
    EXPECT_EQ(decoder->info().width, kWidth);
    EXPECT_EQ(decoder->info().height, kHeight);
    EXPECT_EQ(decoder->info().has_alpha, c.has_alpha);
    EXPECT_EQ(DecodeAll(*decoder), c.expected);
  }
}

// Levels that vary from block to block in every component, so that a
// swapped channel or a misplaced block shows.
std::array<uint8_t, 3> BlockLevels(uint32_t bx, uint32_t by) {
  return {static_cast<uint8_t>(16 + bx * 37 + by * 11), static_cast<uint8_t>(90 + bx * 9 + by * 5),
          static_cast<uint8_t>(170 - bx * 7 - by * 13)};
}

uint8_t Clamp(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

TEST(WicDecoderTest, DecodesJpegBlocksToTheirLevels) {
  const uint16_t wide = 5, high = 3;
  const auto colour = [](uint32_t x, uint32_t y) {
    const auto [luma, cb, cr] = BlockLevels(x / 8, y / 8);
    return Rgba{Clamp(luma + 1.402 * (cr - 128)), Clamp(luma - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
                Clamp(luma + 1.772 * (cb - 128)), 255};
  };
  const auto grey = [](uint32_t x, uint32_t y) {
    const uint8_t luma = BlockLevels(x / 8, y / 8)[0];
    return Rgba{luma, luma, luma, 255};
  };
  struct Case {
    const char* name;
    bool grey;
    RgbaImage expected;
    int tolerance;  // YCbCr to RGB in fixed point may round the other way
  };
  const Case cases[] = {
      {"grey", true, MakeImage(wide * 8, high * 8, grey), 0},
      {"ycbcr_444", false, MakeImage(wide * 8, high * 8, colour), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto jpeg = FlatJpeg(wide, high, c.grey, BlockLevels);
    MemorySource source(jpeg);
    const auto decoder = OpenImageDecoder(source, {});
    EXPECT_EQ(decoder->info().format, ImageFormat::kJpeg);
    EXPECT_FALSE(decoder->info().has_alpha);
    EXPECT_LE(MaxDifference(DecodeAll(*decoder), c.expected), c.tolerance);
  }
}

// A JPEG of one block whose frame header declares `width` x `height`.
std::vector<uint8_t> JpegDeclaring(uint16_t width, uint16_t height) {
  auto jpeg = FlatJpeg(1, 1, false, BlockLevels);
  static constexpr uint8_t kFrameMarker[] = {0xFF, 0xC0};
  const auto frame = std::search(jpeg.begin(), jpeg.end(), std::begin(kFrameMarker), std::end(kFrameMarker));
  frame[5] = static_cast<uint8_t>(height >> 8);
  frame[6] = static_cast<uint8_t>(height);
  frame[7] = static_cast<uint8_t>(width >> 8);
  frame[8] = static_cast<uint8_t>(width);
  return jpeg;
}

TEST(WicDecoderTest, RefusesTooLargeAPictureBeforeDecodingIt) {
  const RgbaImage image = TestPattern(kWidth, kHeight, true);
  const auto png = PngOf(image, 6, image.rgba);
  DecodeLimits tight;
  tight.max_pixels = kWidth * kHeight - 1;
  EXPECT_THAT(OpenErrorOf(png, tight), FailsWith(DecodeFailure::kRefusedByLimit));
  tight.max_pixels = kWidth * kHeight;
  EXPECT_FALSE(OpenErrorOf(png, tight));

  // Huge sizes declared over a few bytes of data. Wine's WIC decodes these
  // formats whole on opening them: refused from the header, nothing is
  // allocated for them (else gigabytes, and the process ends).
  GifLayout small_gif{2, 2, std::vector<uint8_t>(256 * 3), {0, 1, 1, 0}, std::nullopt};
  GifLayout huge_screen = small_gif;
  huge_screen.width = huge_screen.height = 65535;
  // A second image, after the first, as large as a GIF may declare.
  auto huge_second_image = PlainGif(small_gif);
  huge_second_image.pop_back();  // the trailer
  huge_second_image.insert(huge_second_image.end(),
                           {0x2C, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 8, 2, 0x00, 0x01, 0, 0x3B});
  struct Bomb {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* refusal;
  };
  const Bomb bombs[] = {
      {"png", StoredPng({65536, 65536, 8, 0, {}, {}, std::vector<uint8_t>(65536)}),
       "PNG refused: 65536 x 65536 pixels exceeds the limit of 268435456 pixels"},
      {"jpeg", JpegDeclaring(65500, 65500), "JPEG refused: 65500 x 65500 pixels exceeds the limit of 268435456 pixels"},
      {"jpeg wide", JpegDeclaring(65500, 4100), "JPEG refused: 65500 x 4100 pixels exceeds the limit of 268435456 pixels"},
      {"gif screen", PlainGif(huge_screen), "GIF refused: 65535 x 65535 pixels exceeds the limit of 268435456 pixels"},
      {"gif second image", huge_second_image,
       "GIF refused: 65535 x 65535 pixels exceeds the limit of 268435456 pixels"},
  };
  for (const Bomb& bomb : bombs) {
    SCOPED_TRACE(bomb.name);
    EXPECT_THAT(OpenErrorOf(bomb.bytes), FailsSaying(DecodeFailure::kRefusedByLimit, bomb.refusal));
  }
  // Within the limit, the walk over the segments and blocks refuses nothing.
  EXPECT_FALSE(OpenErrorOf(JpegDeclaring(8, 8)));
  EXPECT_FALSE(OpenErrorOf(PlainGif(small_gif)));
}

TEST(WicDecoderTest, TellsWhyAFileCannotBeRead) {
  const RgbaImage image = TestPattern(kWidth, kHeight, true);
  auto truncated = PngOf(image, 6, image.rgba);
  truncated.resize(truncated.size() / 2);
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '.', '.', '.'};
  // An icon: a container WIC reads, but not one this program takes.
  std::vector<uint8_t> icon = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 22, 0, 0, 0};
  const std::vector<uint8_t> icon_bitmap = {40, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0};
  icon.insert(icon.end(), icon_bitmap.begin(), icon_bitmap.end());
  icon.resize(22 + 40 + 4 + 4, 0);

  // The system's reason ends with its code, a WIC one (facility 0x898).
  const auto failure = DecodeErrorOf(truncated);
  ASSERT_TRUE(failure);
  EXPECT_THAT(failure->what(), HasSubstr("0x8898"));
  EXPECT_THAT(DecodeErrorOf(text), FailsSaying(DecodeFailure::kUnknownFormat, "not a picture in a format this program reads"));
  EXPECT_THAT(DecodeErrorOf(icon), FailsSaying(DecodeFailure::kUnknownFormat, "not a picture in a format this program reads"));
  EXPECT_THAT(DecodeErrorOf({}), FailsSaying(DecodeFailure::kUnknownFormat, "the file is empty"));
}

}  // namespace
}  // namespace pic2bmp::test
