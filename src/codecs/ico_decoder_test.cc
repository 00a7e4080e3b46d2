#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "codecs/format_registry.h"
#include "support/byte_order.h"
#include "support/decode_all.h"
#include "support/encode_ico.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

using test::BmpIconEntry;
using test::BmpOptions;
using test::DecodeBytes;
using test::DecodeErrorOf;
using test::EncodeIco;
using test::FailsSaying;
using test::FailsWith;
using test::IconEntry;
using test::IconEntryStart;
using test::MakeImage;
using test::PngIconEntry;
using test::PngOptions;
using test::PutLe;
using test::Rgba;
using test::RgbaImage;
using Bytes = std::vector<uint8_t>;

// `image` with clear holes in a diagonal pattern, its colours kept.
RgbaImage WithHoles(const RgbaImage& image) {
  return MakeImage(image.width, image.height, [&](uint32_t x, uint32_t y) {
    Rgba p = image.pixel(x, y);
    if ((x + 2 * y) % 5 == 0) p[3] = 0;
    return p;
  });
}

// What an entry of 1 to 24 bits shows: its colours as the same picture in a
// BMP file gives them, clear where the AND mask is set, opaque elsewhere.
RgbaImage MaskedBmp(const RgbaImage& image, const BmpOptions& options) {
  const RgbaImage colours = DecodeBytes(test::EncodeBmp(image, options));
  return MakeImage(image.width, image.height, [&](uint32_t x, uint32_t y) {
    Rgba p = colours.pixel(x, y);
    p[3] = image.at(x, y)[3] == 0 ? 0 : 255;
    return p;
  });
}

RgbaImage Solid(uint32_t width, uint32_t height, Rgba colour) {
  return MakeImage(width, height, [&](uint32_t, uint32_t) { return colour; });
}

// Who else draws an entry as this program does: Pillow (Debian's
// python3-pil) for most, ImageMagick's convert where Pillow falls short.
enum class Reference { kPillow, kImageMagick, kNone };

struct KindCase {
  std::string name;
  Bytes file;
  RgbaImage expected;
  ImageFormat format = ImageFormat::kIco;
  Reference reference = Reference::kPillow;
  friend void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<KindCase> KindCases() {
  const RgbaImage pattern = WithHoles(test::TestPattern(13, 9));
  const RgbaImage translucent = test::TestPattern(13, 9, true);
  const RgbaImage two = WithHoles(test::FewColours(13, 9, 2));
  const RgbaImage sixteen = WithHoles(test::FewColours(13, 9, 16));
  const RgbaImage many = WithHoles(test::FewColours(40, 9, 200));
  auto bmp = [](const RgbaImage& image, const BmpOptions& options, ImageFormat format = ImageFormat::kIco) {
    return KindCase{"", EncodeIco({BmpIconEntry(image, options)}, format == ImageFormat::kIco ? 1 : 2),
                    MaskedBmp(image, options), format};
  };
  std::vector<KindCase> cases = {
      bmp(two, {.bits = 1}),
      bmp(sixteen, {.bits = 4}),
      bmp(many, {.bits = 8}),
      bmp(sixteen, {.bits = 8, .colours_used = 16}),
      bmp(pattern, {.bits = 16}),
      bmp(pattern, {.bits = 16, .compression = test::BmpCompression::kBitfields, .masks = {0xF800, 0x07E0, 0x001F, 0}}),
      bmp(pattern, {.bits = 24}),
      {"", EncodeIco({BmpIconEntry(translucent, {.bits = 32})}), translucent},
      {"", EncodeIco({PngIconEntry(translucent)}), translucent},
      // Pillow loses the transparency of a palette PNG inside an icon.
      {"", EncodeIco({PngIconEntry(sixteen, {.colour = test::PngColour::kPalette})}), sixteen, ImageFormat::kIco,
       Reference::kImageMagick},
      {"", EncodeIco({PngIconEntry(translucent, {.interlaced = true})}), translucent},
      bmp(sixteen, {.bits = 4}, ImageFormat::kCur),
      {"", EncodeIco({PngIconEntry(translucent)}, 2), translucent, ImageFormat::kCur},
  };
  const char* names[] = {"bmp_1bit",        "bmp_4bit",      "bmp_8bit",       "bmp_8bit_short_palette",
                         "bmp_16bit",       "bmp_16bit_565", "bmp_24bit",      "bmp_32bit_alpha",
                         "png_rgba",        "png_palette",   "png_interlaced", "cur_bmp_4bit",
                         "cur_png"};
  static_assert(std::size(names) == 13);
  for (size_t i = 0; i < cases.size(); ++i) cases[i].name = names[i];

  // A 32-bit entry whose alpha is 0 throughout: its AND mask decides, as
  // Windows has it. Pillow and ImageMagick draw nothing of it.
  IconEntry no_alpha = BmpIconEntry(pattern, {.bits = 32});
  for (size_t pixel = 0; pixel < size_t{pattern.width} * pattern.height; ++pixel) no_alpha.data[40 + 4 * pixel + 3] = 0;
  cases.push_back({"bmp_32bit_alpha_all_zero", EncodeIco({no_alpha}), MaskedBmp(pattern, {.bits = 24}),
                   ImageFormat::kIco, Reference::kNone});
  return cases;
}

class IcoKindTest : public ::testing::TestWithParam<KindCase> {};

// The pixels, and on the JPG route the colours as they are stored, those of
// the transparent pixels too.
TEST_P(IcoKindTest, ReadsTheEntry) {
  const KindCase& c = GetParam();
  ASSERT_EQ(DetectImageFormat(c.file), c.format);
  MemorySource source(c.file);
  const auto decoder = OpenImageDecoder(source, {});
  EXPECT_EQ(decoder->info().format, c.format);
  EXPECT_EQ(test::DecodeAll(*decoder), c.expected);

  MemorySource again(c.file);
  Bitmap bitmap(static_cast<int32_t>(c.expected.width), static_cast<int32_t>(c.expected.height));
  const auto colours_only = OpenImageDecoder(again, {});
  if (!colours_only->DecodeInto(bitmap)) return;
  for (uint32_t y = 0; y < c.expected.height; ++y) {
    for (uint32_t x = 0; x < c.expected.width; ++x) {
      const uint8_t* bgr = bitmap.row(static_cast<int32_t>(y)) + 3 * x;
      const Rgba p = c.expected.pixel(x, y);
      ASSERT_EQ((Rgba{bgr[2], bgr[1], bgr[0], 0}), (Rgba{p[0], p[1], p[2], 0})) << x << "," << y;
    }
  }
}

// The other readers draw the entry over a background within 1 of this
// program: they take the largest entry too.
TEST_P(IcoKindTest, MatchesTheReferenceOverABackground) {
#if defined(_WIN32)
  GTEST_SKIP() << "the reference readers run on the Linux side";
#else
  const KindCase& c = GetParam();
  if (c.reference == Reference::kNone) GTEST_SKIP() << "no other reader draws it as Windows does";
  const Rgba back{40, 90, 200, 255};
  test::TempDir folder;
  const std::filesystem::path file = folder.path() / (c.name + (c.format == ImageFormat::kIco ? ".ico" : ".cur"));
  test::WriteFile(file, c.file);
  test::ProgramResult drawn;
  if (c.reference == Reference::kPillow) {
    const std::filesystem::path python = "/usr/bin/python3";
    if (!std::filesystem::exists(python) || test::RunProgram(python, {"-c", "import PIL"}).status != 0) {
      GTEST_SKIP() << "Pillow is not installed (Debian's python3-pil)";
    }
    // Pillow's cursor reader takes BMP entries alone; its icon reader takes
    // a cursor's entries too, told it is an icon.
    const std::string script =
        "import io, sys\n"
        "from PIL import Image, IcoImagePlugin\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "image = IcoImagePlugin.IcoImageFile(io.BytesIO(data[:2] + b'\\1\\0' + data[4:])).convert('RGBA')\n"
        "back = Image.new('RGBA', image.size, (40, 90, 200, 255))\n"
        "sys.stdout.buffer.write(Image.alpha_composite(back, image).convert('RGB').tobytes())\n";
    drawn = test::RunProgram(python, {"-c", script, file.string()});
  } else {
    const std::filesystem::path convert = "/usr/bin/convert";
    if (!std::filesystem::exists(convert)) GTEST_SKIP() << "ImageMagick is not installed";
    drawn = test::RunProgram(convert, {file.string() + "[0]", "-background", "#285AC8", "-flatten", "rgb:-"});
  }
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  ASSERT_EQ(drawn.out.size(), size_t{c.expected.width} * c.expected.height * 3);

  const RgbaImage ours = DecodeBytes(c.file);
  int worst = 0;
  for (uint32_t y = 0; y < ours.height; ++y) {
    for (uint32_t x = 0; x < ours.width; ++x) {
      const Rgba p = ours.pixel(x, y);
      for (int i = 0; i < 3; ++i) {
        const int over = (p[i] * p[3] + back[i] * (255 - p[3]) + 127) / 255;
        const int theirs = static_cast<uint8_t>(drawn.out[(size_t{y} * ours.width + x) * 3 + i]);
        worst = std::max(worst, std::abs(over - theirs));
      }
    }
  }
  EXPECT_LE(worst, 1);
#endif
}

INSTANTIATE_TEST_SUITE_P(Kinds, IcoKindTest, ::testing::ValuesIn(KindCases()),
                         [](const auto& info) { return info.param.name; });

struct ChoiceCase {
  std::string name;
  std::vector<IconEntry> entries;
  size_t chosen;
  uint16_t type = 1;
};

// Each entry a colour of its own, so that the pixels tell which was drawn.
Rgba ColourOf(size_t index) { return {static_cast<uint8_t>(40 * index + 10), 77, 200, 255}; }

std::vector<ChoiceCase> ChoiceCases() {
  auto bmp = [](uint32_t side, uint16_t bits, size_t index) {
    return BmpIconEntry(Solid(side, side, ColourOf(index)), {.bits = bits});
  };
  auto png = [](uint32_t side, PngOptions options, size_t index) {
    return PngIconEntry(Solid(side, side, ColourOf(index)), options);
  };
  auto claiming = [](IconEntry entry, uint32_t side, uint16_t bits) {
    entry.width = entry.height = side;
    entry.bits = bits;
    return entry;
  };
  return {
      {"larger_wins_over_deeper", {bmp(32, 32, 0), bmp(48, 4, 1), bmp(16, 32, 2)}, 1},
      {"deeper_wins_at_one_size", {bmp(32, 8, 0), bmp(32, 24, 1), bmp(32, 4, 2)}, 1},
      {"first_of_equals", {bmp(32, 24, 0), bmp(32, 24, 1)}, 0},
      // 0 in the directory is 256, above 255.
      {"directory_0_is_256", {claiming(bmp(4, 24, 0), 255, 24), claiming(bmp(4, 24, 1), 0, 24)}, 1},
      // A PNG's own header decides, whatever its directory entry says.
      {"png_size_from_its_header", {bmp(32, 32, 0), claiming(png(48, {.colour = test::PngColour::kRgb}, 1), 16, 1)},
       1},
      {"png_depth_from_its_header",
       {claiming(png(16, {.colour = test::PngColour::kRgb}, 0), 16, 0), claiming(png(16, {}, 1), 16, 0)}, 1},
      // A cursor's directory holds its hot spot where an icon's says the
      // depth: the entry's header says it.
      {"cursor_depth_from_the_entry", {claiming(bmp(32, 4, 0), 32, 30), claiming(bmp(32, 32, 1), 32, 2)}, 1, 2},
  };
}

class IcoChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(IcoChoiceTest, DrawsTheLargestThenDeepestThenFirstEntry) {
  const ChoiceCase& c = GetParam();
  const RgbaImage drawn = DecodeBytes(EncodeIco(c.entries, c.type));
  EXPECT_EQ(drawn.pixel(0, 0), ColourOf(c.chosen));
}

INSTANTIATE_TEST_SUITE_P(Choices, IcoChoiceTest, ::testing::ValuesIn(ChoiceCases()),
                         [](const auto& info) { return info.param.name; });

// Of a directory of 65535 entries, the one chosen alone is decoded.
TEST(IcoDecoderTest, ReadsTheLargestDirectory) {
  const IconEntry small = BmpIconEntry(Solid(2, 2, ColourOf(0)), {.bits = 24});
  std::vector<IconEntry> entries(65535, small);
  entries[40000] = BmpIconEntry(Solid(3, 3, ColourOf(1)), {.bits = 24});
  const RgbaImage drawn = DecodeBytes(EncodeIco(entries));
  EXPECT_EQ(drawn, Solid(3, 3, ColourOf(1)));
}

struct Refusal {
  std::string name;
  Bytes file;
  DecodeFailure reason;
  std::string message;
};

TEST(IcoDecoderTest, RefusesDamagedFilesSayingWhy) {
  const RgbaImage pattern = WithHoles(test::TestPattern(13, 9));
  const Bytes icon = EncodeIco({BmpIconEntry(pattern, {.bits = 24})});
  const Bytes two = EncodeIco({BmpIconEntry(pattern, {.bits = 24}), BmpIconEntry(Solid(2, 2, ColourOf(1)), {})});
  const Bytes png = EncodeIco({PngIconEntry(pattern)});
  const size_t entry = IconEntryStart(1);
  auto changed = [](Bytes bytes, const std::function<void(Bytes&)>& change) {
    change(bytes);
    return bytes;
  };
  const Bytes eight = EncodeIco({BmpIconEntry(test::FewColours(13, 9, 16), {.bits = 8, .colours_used = 16})});
  const std::vector<Refusal> cases = {
      {"no entries", {0, 0, 1, 0, 0, 0}, DecodeFailure::kUnknownFormat, "not a picture in a format this program reads"},
      {"directory past the end", Bytes(icon.begin(), icon.begin() + 12), DecodeFailure::kTruncated,
       "ICO truncated: the directory of 22 bytes lies past the end of the file"},
      {"cursor directory past the end", changed(Bytes(two.begin(), two.begin() + 30), [](Bytes& b) { b[2] = 2; }),
       DecodeFailure::kTruncated, "CUR truncated: the directory of 38 bytes lies past the end of the file"},
      {"second entry inside the directory", changed(two, [](Bytes& b) { PutLe(b, 6 + 16 + 12, 30, 4); }),
       DecodeFailure::kCorrupt, "ICO corrupt: entry 1 at offset 30 overlaps the directory"},
      {"entry of no bytes", changed(two, [](Bytes& b) { PutLe(b, 6 + 16 + 8, 0, 4); }), DecodeFailure::kCorrupt,
       "ICO corrupt: entry 1 of 0 bytes holds no picture"},
      {"entry past the end", changed(two, [](Bytes& b) { PutLe(b, 6 + 16 + 12, 0x7FFFFFF0, 4); }),
       DecodeFailure::kTruncated, "ICO truncated: entry 1 lies past the end of the file"},
      {"smaller entry running past the end", changed(two, [](Bytes& b) { PutLe(b, 6 + 16 + 8, 0x10000, 4); }),
       DecodeFailure::kTruncated, "ICO truncated: entry 1 ends past the end of the file"},
      {"entry's height not doubled", changed(icon, [&](Bytes& b) { PutLe(b, entry + 8, 9, 4); }),
       DecodeFailure::kCorrupt, "ICO corrupt: the height 9 is odd, not twice the picture's"},
      {"more colours than the depth holds", changed(eight, [&](Bytes& b) { PutLe(b, entry + 32, 257, 4); }),
       DecodeFailure::kCorrupt, "ICO corrupt: a colour table of 257 entries for 8 bits per pixel"},
      {"run-length entry", changed(eight, [&](Bytes& b) { PutLe(b, entry + 16, 1, 4); }),
       DecodeFailure::kUnsupported, "ICO unsupported: compression method 1 in an entry"},
      {"entry without its AND mask", changed(icon, [&](Bytes& b) {
         b.resize(b.size() - 9 * 4);
         PutLe(b, 6 + 8, static_cast<uint32_t>(b.size() - entry), 4);
       }),
       DecodeFailure::kTruncated, "ICO truncated: the AND mask needs 36 bytes, the entry holds 0"},
      {"entry's pixels past its size", changed(icon, [&](Bytes& b) { PutLe(b, 6 + 8, 200, 4); }),
       DecodeFailure::kTruncated, "ICO truncated: the pixels need 359 bytes, the entry holds 160"},
      {"top-down entry", EncodeIco({BmpIconEntry(pattern, {.bits = 24, .top_down = true})}),
       DecodeFailure::kUnsupported, "ICO unsupported: a top-down entry (negative height)"},
      {"PNG entry without its header", changed(png, [&](Bytes& b) { b[entry + 12] = 'X'; }), DecodeFailure::kCorrupt,
       "ICO corrupt: entry 0 is a PNG without its header"},
      {"PNG entry with broken data", changed(png, [&](Bytes& b) { b[b.size() - 20] ^= 0xFF; }),
       DecodeFailure::kCorrupt, ""},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message.empty()) {
      const auto error = DecodeErrorOf(c.file);
      EXPECT_THAT(error, FailsWith(c.reason));
      if (error) {
        EXPECT_THAT(error->what(), ::testing::StartsWith("ICO: PNG "));
      }
    } else {
      EXPECT_THAT(DecodeErrorOf(c.file), FailsSaying(c.reason, c.message));
    }
  }
}

// The limits hold for the entry chosen, from its header, before its pixels
// are read; a PNG entry's refusal names the icon.
TEST(IcoDecoderTest, HoldsTheChosenEntryToTheLimits) {
  const Bytes bmp = EncodeIco({BmpIconEntry(Solid(2, 2, ColourOf(0)), {}), BmpIconEntry(Solid(6, 5, ColourOf(1)), {})});
  EXPECT_THAT(test::OpenErrorOf(bmp, {.max_pixels = 29}),
              FailsSaying(DecodeFailure::kRefusedByLimit, "ICO refused: 6 x 5 pixels exceeds the limit of 29 pixels"));
  const Bytes png = EncodeIco({PngIconEntry(Solid(6, 5, ColourOf(1)))}, 2);
  EXPECT_THAT(test::OpenErrorOf(png, {.max_pixels = 29}),
              FailsSaying(DecodeFailure::kRefusedByLimit, "CUR refused: 6 x 5 pixels exceeds the limit of 29 pixels"));
  EXPECT_EQ(test::OpenErrorOf(png, {.max_pixels = 30}), std::nullopt);
}

}  // namespace
}  // namespace pic2bmp
