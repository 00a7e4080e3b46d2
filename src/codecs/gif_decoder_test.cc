#include "codecs/format_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/decode_all.h"
#include "support/encode_gif.h"

namespace pic2bmp {
namespace {

using test::DecodeBytes;
using test::DecodeErrorOf;
using test::EncodeGif;
using test::FailsSaying;
using test::GifFrame;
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
  wide_codes[FrameAt(gif) + 10] = 9;
  EXPECT_THAT(DecodeErrorOf(wide_codes),
              FailsSaying(DecodeFailure::kCorrupt, "GIF corrupt: an LZW minimum code size of 9, more than 8"));
  // The frame and its screen said twice as tall as the data it holds.
  auto taller = gif;
  PutU16(taller, 8, 4);
  PutU16(taller, FrameAt(gif) + 7, 4);
  EXPECT_THAT(DecodeErrorOf(taller),
              FailsSaying(DecodeFailure::kCorrupt, "GIF corrupt: the picture data ends before its last pixel"));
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
