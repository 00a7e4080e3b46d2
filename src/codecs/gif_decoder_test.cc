#include "codecs/format_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/bitmap.h"
#include "support/decode_all.h"
#include "support/encode_gif.h"
#include "support/plain_gif.h"

namespace pic2bmp {
namespace {

using test::DecodeBytes;
using test::DecodeErrorOf;
using test::EncodeGif;
using test::FailsSaying;
using test::GifFrame;
using test::GifLayout;
using test::GifOptions;
using test::MakeImage;
using test::Rgba;
using test::RgbaImage;

constexpr Rgba kClear{0, 0, 0, 0};

// Opaque colours, with clear pixels where `clear_every` says.
RgbaImage Frame(uint32_t width, uint32_t height, unsigned colours, unsigned clear_every = 0) {
  return MakeImage(width, height, [&](uint32_t x, uint32_t y) {
    if (clear_every && (x + y) % clear_every == 0) return kClear;
    const unsigned i = (x + 5 * y) % colours;
    return Rgba{static_cast<uint8_t>(i * 40), static_cast<uint8_t>(255 - i * 30), static_cast<uint8_t>(i * 7), 255};
  });
}

// `frame` placed at (left, top) on a clear screen, clipped to it.
RgbaImage OnScreen(const RgbaImage& frame, uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  return MakeImage(width, height, [&](uint32_t x, uint32_t y) {
    if (x < left || y < top || x - left >= frame.width || y - top >= frame.height) return kClear;
    return frame.pixel(x - left, y - top);
  });
}

struct GifCase {
  std::string name;
  std::vector<GifFrame> frames;
  GifOptions options;
  RgbaImage expected;
  bool has_alpha;
  friend void PrintTo(const GifCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<GifCase> Cases() {
  const RgbaImage opaque = Frame(13, 11, 7);
  const RgbaImage clear = Frame(13, 11, 7, 3);
  std::vector<GifCase> cases = {
      {"opaque", {{opaque}}, {}, opaque, false},
      {"transparent_index", {{clear}}, {}, clear, true},
      {"local_colour_table", {{opaque, 0, 0, false, true}}, {}, opaque, false},
      {"two_colours", {{Frame(9, 4, 2)}}, {}, Frame(9, 4, 2), false},
      {"full_palette", {{Frame(16, 16, 256)}}, {}, Frame(16, 16, 256), false},
      {"frame_inside_screen", {{opaque, 3, 2}}, {20, 15}, OnScreen(opaque, 3, 2, 20, 15), true},
      {"frame_past_screen_edge", {{opaque, 8, 6}}, {16, 12}, OnScreen(opaque, 8, 6, 16, 12), true},
      {"frame_off_screen", {{opaque, 30, 30}}, {10, 10}, OnScreen(opaque, 30, 30, 10, 10), true},
      {"interlaced_past_screen_edge", {{opaque, 4, 5, true}}, {15, 14}, OnScreen(opaque, 4, 5, 15, 14), true},
      {"second_frame_ignored", {{opaque}, {Frame(13, 11, 3, 2), 0, 0}}, {}, opaque, false},
  };
  // Every height up to 17 puts the four interlace passes through their edge cases.
  for (uint32_t height = 1; height <= 17; ++height) {
    const RgbaImage frame = Frame(5, height, 9, 4);
    cases.push_back({"interlaced_height" + std::to_string(height), {{frame, 0, 0, true}}, {}, frame, true});
  }
  return cases;
}

class GifVariantTest : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifVariantTest, DecodesTheFirstFrameOnItsScreen) {
  const GifCase& c = GetParam();
  const auto gif = EncodeGif(c.frames, c.options);
  MemorySource source(gif);
  const auto decoder = OpenGifDecoder(source, {});
  EXPECT_EQ(decoder->info().format, ImageFormat::kGif);
  EXPECT_EQ(decoder->info().has_alpha, c.has_alpha);
  EXPECT_EQ(test::DecodeAll(*decoder), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Variants, GifVariantTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(GifDecoderTest, AZeroScreenTakesTheFramesFarEdge) {
  auto gif = EncodeGif({{Frame(6, 4, 5), 2, 1}}, {10, 10});
  gif[6] = gif[7] = gif[8] = gif[9] = 0;  // logical screen width and height
  EXPECT_EQ(DecodeBytes(gif), OnScreen(Frame(6, 4, 5), 2, 1, 8, 5));
}

TEST(GifDecoderTest, ReadsNothingPastTheFirstFrame) {
  const RgbaImage first = Frame(13, 11, 7);
  const auto one = EncodeGif(first);
  const auto two = EncodeGif({{first}, {Frame(13, 11, 3)}});
  // Without the trailer, and with the second frame cut off in its middle.
  EXPECT_EQ(DecodeBytes(std::vector<uint8_t>(one.begin(), one.end() - 1)), first);
  EXPECT_EQ(DecodeBytes(std::vector<uint8_t>(two.begin(), two.begin() + static_cast<ptrdiff_t>(one.size() + 20))),
            first);
}

// Where the first frame's descriptor starts, in a GIF with a global colour
// table and no extension before the frame.
size_t FrameAt(const std::vector<uint8_t>& gif) { return 13 + 3 * (size_t{2} << (gif[10] & 7)); }

void PutU16(std::vector<uint8_t>& gif, size_t at, uint16_t value) {
  gif[at] = static_cast<uint8_t>(value);
  gif[at + 1] = static_cast<uint8_t>(value >> 8);
}

TEST(GifDecoderTest, SaysWhatIsWrongWithAWholeFileWhosePictureDataIsNot) {
  auto gif = EncodeGif(Frame(8, 2, 5));
  ASSERT_EQ(gif[FrameAt(gif)], 0x2C);
  // The LZW code size, just after the frame's descriptor.
  auto wide_codes = gif;
  wide_codes[FrameAt(gif) + 10] = 13;
  EXPECT_THAT(DecodeErrorOf(wide_codes),
              FailsSaying(DecodeFailure::kCorrupt, "GIF corrupt: an LZW minimum code size of 13, more than 12"));
  // The frame and its screen said twice as tall as the data it holds.
  auto taller = gif;
  PutU16(taller, 8, 4);
  PutU16(taller, FrameAt(gif) + 7, 4);
  EXPECT_THAT(DecodeErrorOf(taller),
              FailsSaying(DecodeFailure::kCorrupt, "GIF corrupt: the picture data ends before its last pixel"));
}

// 200 colours of a palette, and the indices of a picture of them: runs, a
// gradient and noise, so that the LZW table fills and starts again.
GifLayout Indexed(uint16_t width, uint16_t height, unsigned colours) {
  GifLayout layout{width, height, std::vector<uint8_t>(256 * 3), {}, std::nullopt};
  for (size_t i = 0; i < layout.palette.size(); ++i) layout.palette[i] = static_cast<uint8_t>(i * 37 + i / 3);
  uint32_t noise = 1;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245 + 12345;
      const uint32_t index = y < height / 3 ? x / 7 : y < 2 * height / 3 ? (x + y) : noise >> 24;
      layout.indices.push_back(static_cast<uint8_t>(index % colours));
    }
  }
  return layout;
}

// What the layout shows: its palette's colours, or grey i for index i
// without one.
RgbaImage Expected(const GifLayout& layout) {
  return MakeImage(layout.width, layout.height, [&](uint32_t x, uint32_t y) {
    const uint8_t index = layout.indices[size_t{y} * layout.width + x];
    const uint8_t alpha = layout.transparent == index ? 0 : 255;
    if (!layout.colour_table) return Rgba{index, index, index, alpha};
    const uint8_t* colour = layout.palette.data() + size_t{index} * 3;
    return Rgba{colour[0], colour[1], colour[2], alpha};
  });
}

// The picture as the JPG route has it: its colours straight in a bitmap.
RgbaImage DecodedIntoABitmap(const std::vector<uint8_t>& gif) {
  MemorySource source(gif);
  const auto decoder = OpenGifDecoder(source, {});
  Bitmap bitmap(static_cast<int32_t>(decoder->info().width), static_cast<int32_t>(decoder->info().height));
  EXPECT_TRUE(decoder->DecodeInto(bitmap));
  return MakeImage(decoder->info().width, decoder->info().height, [&](uint32_t x, uint32_t y) {
    const uint8_t* bgr = bitmap.row(static_cast<int32_t>(y)) + 3 * x;
    return Rgba{bgr[2], bgr[1], bgr[0], 255};
  });
}

RgbaImage Opaque(RgbaImage image) {
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

// Files that giflib refuses and Pillow, ImageMagick and vips draw: LZW
// codes wider than a palette needs (gdk-pixbuf's GIF suite holds one of
// minimum code size 11), and no colour table at all.
TEST(GifDecoderTest, ReadsWhatOtherReadersReadThoughGiflibDoesNot) {
  struct Case {
    std::string name;
    GifLayout layout;
  };
  std::vector<Case> cases;
  for (const uint8_t code_size : {2, 7, 9, 11, 12}) {
    GifLayout layout = Indexed(300, 120, code_size == 2 ? 4 : 120);
    layout.code_size = code_size;
    cases.push_back({"minimum code size " + std::to_string(code_size), layout});
  }
  GifLayout two_colours = Indexed(300, 300, 2);
  two_colours.code_size = 11;
  cases.push_back({"two colours in 12-bit codes", two_colours});
  GifLayout greys = Indexed(40, 30, 256);
  greys.colour_table = false;
  cases.push_back({"no colour table", greys});
  greys.transparent = 7;
  cases.push_back({"no colour table, a transparent index", greys});
  GifLayout wide_greys = Indexed(40, 30, 200);
  wide_greys.colour_table = false;
  wide_greys.code_size = 10;
  cases.push_back({"no colour table, 11-bit codes", wide_greys});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto gif = test::PlainGif(c.layout);
    EXPECT_EQ(DecodeBytes(gif), Expected(c.layout));
    EXPECT_EQ(DecodedIntoABitmap(gif), Opaque(Expected(c.layout)));
  }
}

// 13-bit codes, from a minimum code size of 12, can name an index that no
// colour table reaches: Pillow keeps its low 8 bits.
TEST(GifDecoderTest, ShowsAnIndexAbove255ByItsLow8Bits) {
  GifLayout layout = Indexed(3, 1, 256);
  layout.code_size = 12;
  auto gif = test::PlainGif(layout);
  // Its data, before the empty block and the trailer: the code size, then
  // one block of 9 bytes, the clear code, three indices and the end code,
  // 13 bits each.
  const size_t data = gif.size() - 2 - 9 - 2;
  ASSERT_EQ(gif[data], 12);
  ASSERT_EQ(gif[data + 1], 9);
  std::vector<uint8_t> codes(9);
  unsigned at = 0;
  for (const uint32_t code : {4096u, 300u, 1u, 4095u, 4097u}) {
    for (unsigned bit = 0; bit < 13; ++bit, ++at) codes[at / 8] |= static_cast<uint8_t>((code >> bit & 1) << at % 8);
  }
  std::copy(codes.begin(), codes.end(), gif.begin() + static_cast<ptrdiff_t>(data + 2));
  layout.indices = {300 & 0xFF, 1, 4095 & 0xFF};
  EXPECT_EQ(DecodeBytes(gif), Expected(layout));
}

TEST(GifDecoderTest, SaysWhatIsWrongWithWideCodes) {
  GifLayout layout = Indexed(30, 20, 100);
  layout.code_size = 11;
  const auto gif = test::PlainGif(layout);
  // Past the screen, its colour table and the frame's descriptor: the code
  // size, then blocks of up to 255 bytes.
  const size_t data = 13 + 768 + 10;
  ASSERT_EQ(gif[data], 11);
  auto truncated = gif;
  truncated.resize(data + 20);
  EXPECT_THAT(DecodeErrorOf(truncated),
              FailsSaying(DecodeFailure::kTruncated, "GIF truncated: the file ends too early"));
  // The first block alone, then the empty one: the codes stop short.
  auto short_data = gif;
  short_data.resize(data + 2 + gif[data + 1]);
  short_data.insert(short_data.end(), {0, 0x3B});
  EXPECT_THAT(DecodeErrorOf(short_data),
              FailsSaying(DecodeFailure::kCorrupt, "GIF corrupt: the picture data ends before its last pixel"));
  // For the clear code, 4095: a first code that is no index.
  auto past_table = gif;
  past_table[data + 2] = 0xFF;
  past_table[data + 3] |= 0x0F;
  EXPECT_THAT(DecodeErrorOf(past_table),
              FailsSaying(DecodeFailure::kCorrupt, "GIF corrupt: Image is defective, decoding aborted"));
}

TEST(GifDecoderTest, ReadsAFrameLargerThanItsScreenOnlyAsFarAsItShows) {
  const RgbaImage frame = Frame(100, 400, 200);
  const auto gif = EncodeGif({{frame}}, {100, 5});
  // Truncated where the lines below the screen start: they are never decoded.
  const std::vector<uint8_t> cut(gif.begin(), gif.begin() + static_cast<ptrdiff_t>(gif.size() / 2));
  EXPECT_EQ(DecodeBytes(cut), OnScreen(frame, 0, 0, 100, 5));
}

TEST(GifDecoderTest, RefusesAFrameBeyondTheLimitsThoughItsScreenIsSmall) {
  auto gif = EncodeGif({{Frame(4, 4, 3)}}, {4, 4});
  PutU16(gif, FrameAt(gif) + 5, 65535);
  PutU16(gif, FrameAt(gif) + 7, 20000);
  EXPECT_THAT(test::OpenErrorOf(gif),
              FailsSaying(DecodeFailure::kRefusedByLimit,
                          "GIF refused: 65535 x 20000 pixels exceeds the limit of 268435456 pixels"));
}

}  // namespace
}  // namespace pic2bmp
