#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/format_registry.h"
#include "support/byte_order.h"
#include "support/decode_all.h"
#include "support/encode_png.h"
#include "support/encode_webp.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

using test::DecodeBytes;
using test::DecodeErrorOf;
using test::EncodeWebp;
using test::FailsSaying;
using test::FailsWith;
using test::OpenErrorOf;
using test::Rgba;
using test::RgbaImage;
using test::WebpAnimation;
using Bytes = std::vector<uint8_t>;
using test::OverBackground;


// The Debian tools of libwebp, where they are installed (scripts/setup
// installs them): the reference the decoder is held to.
bool HasWebpTools() {
#if defined(_WIN32)
  return false;
#else
  return std::filesystem::exists("/usr/bin/cwebp") && std::filesystem::exists("/usr/bin/dwebp") &&
         std::filesystem::exists("/usr/bin/img2webp") && std::filesystem::exists("/usr/bin/webpmux");
#endif
}

void RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
  const test::ProgramResult result = test::RunProgram("/usr/bin/" + tool, arguments);
  ASSERT_EQ(result.status, 0) << tool << ": " << result.err;
}

// What dwebp makes of a still file, read back through its PNG.
RgbaImage DwebpOf(const test::TempDir& dir, const std::filesystem::path& webp) {
  const std::filesystem::path png = dir / "dwebp.png";
  RunTool("dwebp", {webp.string(), "-o", png.string()});
  return DecodeBytes(test::ReadFile(png));
}

// Pictures cwebp and img2webp make, each decoded here as dwebp decodes it,
// within 1 over a background; an animation's picture is its first frame as
// webpmux takes it out and dwebp decodes it.
TEST(WebpDecoderTest, MatchesDwebp) {
  if (!HasWebpTools()) GTEST_SKIP() << "libwebp's tools (Debian package webp) are not installed";
  test::TempDir dir;
  const RgbaImage opaque = test::TestPattern(53, 37);
  const RgbaImage clear = test::TestPattern(53, 37, true);
  test::WriteFile(dir / "opaque.png", test::EncodePng(opaque));
  test::WriteFile(dir / "clear.png", test::EncodePng(clear));
  test::WriteFile(dir / "second.png", test::EncodePng(test::FewColours(53, 37, 5)));
  struct Case {
    const char* name;
    std::string tool;
    std::vector<std::string> arguments;
  };
  const std::string out = (dir / "out.webp").string();
  const Case cases[] = {
      {"lossy", "cwebp", {"-quiet", "-q", "75", (dir / "opaque.png").string(), "-o", out}},
      {"lossy with alpha", "cwebp", {"-quiet", "-q", "75", (dir / "clear.png").string(), "-o", out}},
      {"lossy with lossless alpha, filtered",
       "cwebp",
       {"-quiet", "-alpha_filter", "best", (dir / "clear.png").string(), "-o", out}},
      {"lossless", "cwebp", {"-quiet", "-lossless", (dir / "clear.png").string(), "-o", out}},
      {"lossless, near", "cwebp", {"-quiet", "-near_lossless", "40", (dir / "opaque.png").string(), "-o", out}},
      {"lossy, with metadata",
       "cwebp",
       {"-quiet", "-metadata", "all", "-exact", (dir / "clear.png").string(), "-o", out}},
      {"animation", "img2webp", {"-lossy", (dir / "clear.png").string(), (dir / "second.png").string(), "-o", out}},
      {"lossless animation",
       "img2webp",
       {"-lossless", (dir / "opaque.png").string(), (dir / "second.png").string(), "-o", out}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunTool(c.tool, c.arguments);
    const Bytes bytes = test::ReadFile(out);
    std::filesystem::path still = out;
    if (c.tool == "img2webp") {
      still = dir / "frame.webp";
      RunTool("webpmux", {"-get", "frame", "1", out, "-o", still.string()});
    }
    const RgbaImage ours = DecodeBytes(bytes);
    const RgbaImage reference = DwebpOf(dir, still);
    EXPECT_LE(test::MaxDifference(OverBackground(ours), OverBackground(reference)), 1);
  }
}

// A first frame that does not cover its canvas: the rest is clear, whatever
// the background colour the file suggests, and whatever the later frames
// would draw.
TEST(WebpDecoderTest, AnAnimationIsItsFirstFrameOnItsCanvas) {
  const RgbaImage frame = test::FewColours(6, 4, 9, true);
  const RgbaImage later = test::FewColours(20, 12, 3);
  for (const bool blend : {true, false}) {
    SCOPED_TRACE(blend);
    const Bytes animation =
        WebpAnimation({{.still = EncodeWebp(frame, {.lossless = true}), .left = 4, .top = 2, .blend = blend},
                       {.still = EncodeWebp(later, {.lossless = true})}},
                      {.canvas_width = 20, .canvas_height = 12, .background = 0xFF00FF00});
    const RgbaImage expected = test::MakeImage(20, 12, [&](uint32_t x, uint32_t y) {
      const bool inside = x >= 4 && x < 10 && y >= 2 && y < 6;
      // libwebp gives a clear pixel of a lossless picture as it stores it.
      return inside ? frame.pixel(x - 4, y - 2) : Rgba{0, 0, 0, 0};
    });
    const RgbaImage decoded = DecodeBytes(animation);
    EXPECT_EQ(OverBackground(decoded), OverBackground(expected));
  }
}

// A lossless picture, which takes its own path through libwebp, cut short
// anywhere, and damaged.
TEST(WebpDecoderTest, RefusesALosslessPictureCutShortOrDamaged) {
  const Bytes bytes = EncodeWebp(test::TestPattern(24, 16, true), {.lossless = true});
  for (size_t length = 12; length < bytes.size(); ++length) {
    EXPECT_THAT(DecodeErrorOf(Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length))),
                FailsWith(DecodeFailure::kTruncated))
        << length;
  }
  Bytes damaged = bytes;
  std::fill(damaged.begin() + 30, damaged.end(), 0xFF);
  EXPECT_THAT(DecodeErrorOf(damaged), FailsSaying(DecodeFailure::kCorrupt,
                                                  "WebP corrupt: the picture is damaged (VP8_STATUS_BITSTREAM_ERROR)"));
  Bytes not_webp = bytes;
  std::copy_n("VP8Q", 4, not_webp.begin() + 12);
  EXPECT_THAT(DecodeErrorOf(not_webp), FailsWith(DecodeFailure::kCorrupt));
}

// What libwebp takes for each kind of file, counted before any of it is
// decoded: the file itself, a lossless picture decoded whole as 32-bit
// pixels, the rows of one with alpha, an animation's two canvases.
TEST(WebpDecoderTest, RefusesWhatWouldTakeMoreThanTheWorkingMemory) {
  const RgbaImage image = test::TestPattern(512, 512, true);
  struct Case {
    const char* name;
    Bytes bytes;
    uint64_t needs_more_than;
  };
  const Case cases[] = {
      {"lossless", EncodeWebp(image, {.lossless = true}), 4 * 512 * 512},
      {"lossy with alpha", EncodeWebp(image), 4 * 512 * 512},
      {"animation",
       WebpAnimation({{.still = EncodeWebp(test::TestPattern(8, 8))}}, {.canvas_width = 512, .canvas_height = 512}),
       8 * 512 * 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(OpenErrorOf(c.bytes, {.max_working_bytes = c.needs_more_than}),
                FailsWith(DecodeFailure::kRefusedByLimit));
    EXPECT_EQ(DecodeErrorOf(c.bytes, {.max_working_bytes = 4 * c.needs_more_than}), std::nullopt);
  }
  const Bytes file = EncodeWebp(image, {.lossless = true});
  EXPECT_THAT(
      OpenErrorOf(file, {.max_working_bytes = 1000}),
      FailsSaying(DecodeFailure::kRefusedByLimit, "WebP refused: the file's " + std::to_string(file.size()) +
                                                      " bytes are read whole, more than the 1000 bytes allowed"));
}

TEST(WebpDecoderTest, RefusesAnAnimationWithoutFrames) {
  Bytes animation = WebpAnimation({}, {.canvas_width = 8, .canvas_height = 8});
  EXPECT_THAT(OpenErrorOf(animation), FailsWith(DecodeFailure::kCorrupt));
}

}  // namespace
}  // namespace pic2bmp
