// The formats decoded by our own code without a library: Netpbm's (PNM and
// PAM), QOI and TGA. Each is held to pictures written by the makers in
// tests/support, to files written by hand where a case needs bytes no maker
// writes, and, where ImageMagick's convert or Pillow is installed, to what
// they read from the same files.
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
#include "support/encode_pnm.h"
#include "support/encode_qoi.h"
#include "support/encode_tga.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The picture with each channel as `level` makes it.
RgbaImage Mapped(const RgbaImage& image, uint8_t (*level)(uint8_t), bool keep_alpha = true) {
  RgbaImage out = image;
  for (size_t i = 0; i < out.rgba.size(); ++i) {
    if (i % 4 == 3) {
      if (!keep_alpha) out.rgba[i] = 255;
    } else {
      out.rgba[i] = level(out.rgba[i]);
    }
  }
  return out;
}

RgbaImage Opaque(RgbaImage image) {
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

// Grey from the red channel, as the Netpbm and TGA makers write it.
RgbaImage GreyOf(const RgbaImage& image, bool keep_alpha) {
  RgbaImage out = image;
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    out.rgba[i + 1] = out.rgba[i + 2] = out.rgba[i];
    if (!keep_alpha) out.rgba[i + 3] = 255;
  }
  return out;
}

RgbaImage BlackAndWhite(const RgbaImage& image, bool pbm) {
  RgbaImage out = image;
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    const uint8_t level = image.rgba[i] < 128 ? 0 : 255;
    out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = level;
    if (pbm) out.rgba[i + 3] = 255;
  }
  return out;
}

// --- PNM and PAM ---

TEST(PnmDecoderTest, ReadsEveryTypeAndDepth) {
  const RgbaImage colour = TestPattern(13, 7, true);
  // Grey and alpha in levels 4 bits hold exactly, and in black and white.
  const RgbaImage levels4 = MakeImage(13, 7, [](uint32_t x, uint32_t y) {
    const auto grey = static_cast<uint8_t>((x + y) % 16 * 17), alpha = static_cast<uint8_t>((x * 3 + y) % 16 * 17);
    return Rgba{grey, grey, grey, alpha};
  });
  const RgbaImage levels1 = MakeImage(13, 7, [](uint32_t x, uint32_t y) {
    const auto grey = static_cast<uint8_t>((x + y) % 2 * 255), alpha = static_cast<uint8_t>((x / 2 + y) % 2 * 255);
    return Rgba{grey, grey, grey, alpha};
  });
  struct Case {
    std::string name;
    PnmOptions options;
    RgbaImage image;
    RgbaImage expected;
    ImageFormat format;
  };
  const Case cases[] = {
      {"plain PBM", {.type = 1}, colour, BlackAndWhite(colour, true), ImageFormat::kPnm},
      {"raw PBM", {.type = 4}, colour, BlackAndWhite(colour, true), ImageFormat::kPnm},
      {"plain PGM", {.type = 2}, colour, GreyOf(colour, false), ImageFormat::kPnm},
      {"raw PGM of 4 bits", {.type = 5, .maxval = 15}, levels4, GreyOf(levels4, false), ImageFormat::kPnm},
      {"raw PGM of 16 bits", {.type = 5, .maxval = 65535}, colour, GreyOf(colour, false), ImageFormat::kPnm},
      {"plain PPM", {.type = 3, .comment = "written by hand"}, colour, Opaque(colour), ImageFormat::kPnm},
      {"plain PPM of 16 bits", {.type = 3, .maxval = 65535}, colour, Opaque(colour), ImageFormat::kPnm},
      {"raw PPM", {.type = 6, .comment = "a comment"}, colour, Opaque(colour), ImageFormat::kPnm},
      {"raw PPM of maxval 1000", {.type = 6, .maxval = 1000}, colour, Opaque(colour), ImageFormat::kPnm},
      {"PAM RGB_ALPHA", {.type = 7}, colour, colour, ImageFormat::kPam},
      {"PAM RGB_ALPHA of 16 bits", {.type = 7, .maxval = 65535}, colour, colour, ImageFormat::kPam},
      {"PAM RGB", {.type = 7, .tuple_type = "RGB"}, colour, Opaque(colour), ImageFormat::kPam},
      {"PAM GRAYSCALE", {.type = 7, .tuple_type = "GRAYSCALE"}, colour, GreyOf(colour, false), ImageFormat::kPam},
      {"PAM GRAYSCALE_ALPHA of 4 bits", {.type = 7, .maxval = 15, .tuple_type = "GRAYSCALE_ALPHA"}, levels4,
       GreyOf(levels4, true), ImageFormat::kPam},
      {"PAM BLACKANDWHITE", {.type = 7, .maxval = 1, .tuple_type = "BLACKANDWHITE"}, colour,
       BlackAndWhite(GreyOf(colour, false), false), ImageFormat::kPam},
      {"PAM BLACKANDWHITE_ALPHA", {.type = 7, .maxval = 1, .tuple_type = "BLACKANDWHITE_ALPHA"},
       levels1, levels1, ImageFormat::kPam},
      {"PAM of depth 3 without a tuple type", {.type = 7, .tuple_type = "", .depth = 3}, colour, Opaque(colour),
       ImageFormat::kPam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = EncodePnm(c.image, c.options);
    EXPECT_EQ(DetectImageFormat(bytes), c.format);
    MemorySource source(bytes);
    const auto decoder = OpenImageDecoder(source, {});
    EXPECT_EQ(decoder->info().has_alpha, c.name.find("ALPHA") != std::string::npos);
    EXPECT_EQ(DecodeAll(*decoder), c.expected);
  }
}

// A maxval other than 255: v * 255 / maxval, rounded; comments and any
// white space between the header's numbers, plain PBM's digits packed.
TEST(PnmDecoderTest, ScalesSamplesFromTheMaxvalRounded) {
  struct Case {
    std::string file;
    std::vector<uint8_t> grey;
  };
  const Case cases[] = {
      {"P2\n# maxval 3\n4 1 3\n0 1 2 3\n", {0, 85, 170, 255}},
      {"P2 3 1\t1000\r\n# the samples\n500 1 999", {128, 0, 255}},
      {"P5 2 1 #a comment that ends the line\n65535\n\x80\x00\x00\x81"s, {128, 1}},
      {"P1\n5 1\n01\n0 11", {255, 0, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const RgbaImage image = DecodeBytes(BytesOf(c.file));
    ASSERT_EQ(image.width, c.grey.size());
    for (uint32_t x = 0; x < image.width; ++x) EXPECT_EQ(image.pixel(x, 0), (Rgba{c.grey[x], c.grey[x], c.grey[x], 255}));
  }
}

TEST(PnmDecoderTest, RefusesDamagedFilesSayingWhy) {
  struct Case {
    std::string file;
    DecodeFailure reason;
    std::string message;
  };
  const Case cases[] = {
      {"P2 2 1 10\n3 11\n", DecodeFailure::kCorrupt, "PNM corrupt: a sample of 11 is above the maxval 10"},
      {"P5 1 1 0\n\x00"s, DecodeFailure::kCorrupt, "PNM corrupt: maxval 0 is not from 1 to 65535"},
      {"P6 1 1 65536\n\x00\x00\x00\x00\x00\x00"s, DecodeFailure::kCorrupt,
       "PNM corrupt: maxval 65536 is not from 1 to 65535"},
      {"P3 2 1 255\n1 2 x 4 5 6", DecodeFailure::kCorrupt, "PNM corrupt: a byte that is no digit in its pixels"},
      {"P2 2 x", DecodeFailure::kCorrupt, "PNM corrupt: a byte that is no digit in its header"},
      {"P6 2 2 255\nabc", DecodeFailure::kTruncated, "PNM truncated: the pixels need at least 12 bytes, the file holds 3"},
      // Ten million pixels declared in a few bytes: refused before a bitmap
      // is made for them.
      {"P1 10000 1000\n0101", DecodeFailure::kTruncated,
       "PNM truncated: the pixels need at least 10000000 bytes, the file holds 4"},
      {"P2 2 1 255\n1   ", DecodeFailure::kTruncated, "PNM truncated: the file ends in its pixels"},
      {"P2 2 1 255\n1 2", {}, ""},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nENDHDR\nabc", DecodeFailure::kCorrupt,
       "PAM corrupt: the header lacks one of WIDTH, HEIGHT, DEPTH and MAXVAL"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\nabcde", DecodeFailure::kUnsupported,
       "PAM unsupported: a depth of 5"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\nabcd", DecodeFailure::kUnsupported,
       "PAM unsupported: tuple type CMYK"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabcd", DecodeFailure::kCorrupt,
       "PAM corrupt: tuple type RGB with a depth of 4"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nCOLOUR 3\nENDHDR\na", DecodeFailure::kCorrupt,
       "PAM corrupt: an unknown header line COLOUR"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", DecodeFailure::kTruncated, "PAM truncated: the file ends in its header"},
      {"P7\nWIDTH " + std::string(5000, '1') + "\n", DecodeFailure::kCorrupt, "PAM corrupt: a header line that never ends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 60));
    if (c.message.empty()) {
      EXPECT_EQ(DecodeErrorOf(BytesOf(c.file)), std::nullopt);
    } else {
      EXPECT_THAT(DecodeErrorOf(BytesOf(c.file)), FailsSaying(c.reason, c.message));
    }
  }
}

// --- QOI ---

TEST(QoiDecoderTest, ReadsWhatTheEncoderWritesExactly) {
  // Noise, gradients and flat areas: every kind of code.
  RgbaImage noise(40, 9);
  uint32_t state = 7;
  for (uint8_t& byte : noise.rgba) {
    state = state * 1103515245 + 12345;
    byte = static_cast<uint8_t>(state >> 24);
  }
  const RgbaImage flat = FewColours(70, 5, 3, true);
  for (const auto& [name, image] : {std::pair{"pattern", TestPattern(33, 17, true)}, {"noise", noise},
                                    {"runs over rows", flat}, {"few colours", FewColours(20, 20, 80, true)}}) {
    for (const uint8_t channels : {3, 4}) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(channels) + " channels");
      const Bytes qoi = EncodeQoi(image, channels, channels == 3 ? 1 : 0);
      const RgbaImage expected = channels == 3 ? Opaque(image) : image;
      EXPECT_EQ(DecodeQoiReference(qoi), expected);
      MemorySource source(qoi);
      const auto decoder = OpenImageDecoder(source, {});
      EXPECT_EQ(decoder->info().has_alpha, channels == 4);
      EXPECT_EQ(DecodeAll(*decoder), expected);
    }
  }
}

// Streams no encoder of ours writes, read as the format describes them.
TEST(QoiDecoderTest, ReadsCodesWrittenByHandAsTheReferenceReadsThem) {
  // Colours of one hash: (1,0,0,255) and (0,0,0,...) collide... two whose
  // hashes are both 58: 3r + 5g + 7b + 11a = 58 + 64k.
  struct Case {
    std::string name;
    uint32_t width, height;
    Bytes codes;
  };
  const Case cases[] = {
      // 3*200 + 11*255 = 3405 = 13 (mod 64); 5*69 + 11*255 = 3150 = 14 (mod 64)... the
      // second pixel replaces the first in its slot when they collide:
      // (0,0,64,255) and (0,0,0,255) hash alike (7 * 64 = 0 mod 64).
      {"an index slot taken over by a colour of the same hash", 4, 1,
       {0xFE, 0, 0, 0, 0xFE, 0, 0, 64, 0x35, 0x35}},
      {"an index read before any colour was put there", 2, 1, {0x05, 0x00}},
      {"differences that wrap around", 3, 1, {0xFE, 255, 0, 1, 0x40 | 3 << 4 | 0 << 2 | 1, 0x80 | 0, 0x0F}},
      {"a run over the end of a row", 3, 3, {0xFE, 9, 8, 7, 0xC0 | 6, 0xFF, 1, 2, 3, 4}},
      {"a run of 62", 62, 1, {0xC0 | 61}},
  };
  for (const Case& c : cases) {
    for (const uint8_t channels : {3, 4}) {
      SCOPED_TRACE(c.name + ", " + std::to_string(channels) + " channels");
      const Bytes qoi = QoiOfCodes(c.width, c.height, c.codes, channels);
      EXPECT_EQ(DecodeBytes(qoi), DecodeQoiReference(qoi));
    }
  }
  // And the pixels themselves, for the first two.
  const RgbaImage taken_over = DecodeBytes(QoiOfCodes(4, 1, cases[0].codes));
  EXPECT_EQ(taken_over.pixel(2, 0), (Rgba{0, 0, 64, 255}));
  EXPECT_EQ(DecodeBytes(QoiOfCodes(2, 1, cases[1].codes)).pixel(0, 0), (Rgba{0, 0, 0, 0}));
  const RgbaImage wrapped = DecodeBytes(QoiOfCodes(3, 1, cases[2].codes));
  EXPECT_EQ(wrapped.pixel(1, 0), (Rgba{0, 254, 0, 255}));
  EXPECT_EQ(wrapped.pixel(2, 0), (Rgba{216, 222, 231, 255}));
}

TEST(QoiDecoderTest, RefusesDamagedFilesSayingWhy) {
  const Bytes sound = EncodeQoi(TestPattern(8, 4, true));
  Bytes five_channels = sound;
  five_channels[12] = 5;
  Bytes bad_marker = sound;
  bad_marker.back() = 2;
  Bytes no_marker = sound;
  no_marker.resize(no_marker.size() - 8);
  Bytes huge = sound;
  PutBe(huge, 4, 16000, 4);
  PutBe(huge, 8, 16000, 4);
  struct Case {
    std::string name;
    Bytes bytes;
    DecodeFailure reason;
    std::string message;
  };
  const Case cases[] = {
      {"five channels", five_channels, DecodeFailure::kCorrupt, "QOI corrupt: 5 channels, not 3 or 4"},
      {"a wrong end marker", bad_marker, DecodeFailure::kCorrupt, "QOI corrupt: no end marker after the last pixel"},
      {"no end marker", no_marker, DecodeFailure::kTruncated, "QOI truncated: the file ends in its pixels"},
      {"a run past the last pixel", QoiOfCodes(2, 1, {0xC0 | 5}), DecodeFailure::kCorrupt,
       "QOI corrupt: a run goes on past the last pixel"},
      {"a huge size in a small file", huge, DecodeFailure::kTruncated,
       "QOI truncated: 256000000 pixels need at least 4129041 bytes, the file holds " +
           std::to_string(sound.size() - 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(DecodeErrorOf(c.bytes), FailsSaying(c.reason, c.message));
  }
}

// --- TGA ---

TEST(TgaDecoderTest, ReadsEveryKindDepthAndOrder) {
  const RgbaImage colour = TestPattern(19, 11, true);
  const RgbaImage few = FewColours(19, 11, 40, true);
  const RgbaImage grey = GreyOf(TestPattern(19, 11), false);
  const RgbaImage five = Mapped(colour, TgaFiveBits);
  RgbaImage five_keyed = five;
  for (size_t i = 3; i < five_keyed.rgba.size(); i += 4) five_keyed.rgba[i] = five_keyed.rgba[i] >= 128 ? 255 : 0;
  RgbaImage few_five = Mapped(few, TgaFiveBits);
  for (size_t i = 3; i < few_five.rgba.size(); i += 4) few_five.rgba[i] = few_five.rgba[i] >= 128 ? 255 : 0;
  using K = TgaKind;
  struct Case {
    std::string name;
    TgaOptions options;
    RgbaImage image;
    RgbaImage expected;
  };
  std::vector<Case> cases = {
      {"32 bits", {}, colour, colour},
      {"24 bits", {.bits = 24}, colour, Opaque(colour)},
      {"16 bits with an alpha bit", {.bits = 16}, colour, five_keyed},
      {"16 bits without", {.bits = 16, .alpha_bits = 0}, colour, Opaque(five)},
      {"15 bits", {.bits = 15}, colour, Opaque(five)},
      {"grey", {.kind = K::kGrey}, grey, grey},
      {"mapped, 24-bit entries", {.kind = K::kColourMapped}, few, Opaque(few)},
      {"mapped, 32-bit entries from index 7", {.kind = K::kColourMapped, .map_bits = 32, .map_first = 7}, few, few},
      {"mapped, 16-bit entries", {.kind = K::kColourMapped, .map_bits = 16}, few, Opaque(few_five)},
      {"mapped, 15-bit entries", {.kind = K::kColourMapped, .map_bits = 15}, few, Opaque(few_five)},
      {"with an image ID", {.bits = 24, .id = "made by hand"}, colour, Opaque(colour)},
  };
  // Each again in runs, and in every order of rows and pixels.
  const size_t plain = cases.size();
  for (size_t i = 0; i < plain; ++i) {
    Case c = cases[i];
    c.name += ", run-length";
    c.options.run_length = true;
    cases.push_back(c);
  }
  for (const bool top_down : {false, true}) {
    for (const bool right_to_left : {false, true}) {
      for (const bool run_length : {false, true}) {
        cases.push_back({"top down " + std::to_string(top_down) + ", right to left " + std::to_string(right_to_left) +
                             ", run-length " + std::to_string(run_length),
                         {.run_length = run_length, .top_down = top_down, .right_to_left = right_to_left},
                         few,
                         few});
      }
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = EncodeTga(c.image, c.options);
    EXPECT_EQ(DetectImageFormat(bytes), ImageFormat::kTga);
    MemorySource source(bytes);
    const auto decoder = OpenImageDecoder(source, {});
    EXPECT_EQ(DecodeAll(*decoder), c.expected);
    MemorySource again(bytes);
    const auto scattered = DecodeAllScattered(*OpenImageDecoder(again, {}));
    EXPECT_EQ(scattered.has_value(), c.options.run_length && !c.options.top_down);
    if (scattered) {
      EXPECT_EQ(*scattered, c.expected);
    }
  }
}

// Where the alpha is, as ImageMagick reads it: every 32-bit pixel or map
// entry has it, whatever the descriptor or a TGA 2.0 extension area says;
// a 16- or 15-bit pixel has it in its top bit when the descriptor counts
// an alpha bit; a 16-bit map entry has none.
TEST(TgaDecoderTest, TakesAlphaWhereImageMagickDoes) {
  using K = TgaKind;
  struct Case {
    std::string name;
    TgaOptions options;
    bool alpha;
  };
  const Case cases[] = {
      {"32 bits, 8 alpha bits", {}, true},
      {"32 bits, no alpha bits", {.alpha_bits = 0}, true},
      {"32 bits, a footer without an extension area", {.footer = true}, true},
      {"32 bits, attributes: no alpha", {.attributes_type = 0}, true},
      {"32 bits, attributes: undefined, ignore", {.attributes_type = 1}, true},
      {"32 bits, attributes: alpha", {.attributes_type = 3}, true},
      {"16 bits, an alpha bit", {.bits = 16}, true},
      {"16 bits, no alpha bit", {.bits = 16, .alpha_bits = 0}, false},
      {"15 bits, an alpha bit", {.bits = 15, .alpha_bits = 1}, true},
      {"15 bits, no alpha bit", {.bits = 15}, false},
      {"32-bit map entries, no alpha bits", {.kind = K::kColourMapped, .map_bits = 32, .alpha_bits = 0}, true},
      {"16-bit map entries, an alpha bit", {.kind = K::kColourMapped, .map_bits = 16, .alpha_bits = 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = EncodeTga(FewColours(9, 5, 20, true), c.options);
    MemorySource source(bytes);
    const auto decoder = OpenImageDecoder(source, {});
    EXPECT_EQ(decoder->info().has_alpha, c.alpha);
    const RgbaImage decoded = DecodeAll(*decoder);
    bool any_clear = false;
    for (size_t i = 3; i < decoded.rgba.size(); i += 4) any_clear |= decoded.rgba[i] != 255;
    EXPECT_EQ(any_clear, c.alpha);
  }
}

TEST(TgaDecoderTest, RefusesDamagedFilesSayingWhy) {
  const RgbaImage few = FewColours(6, 4, 5);
  Bytes outside_map = EncodeTga(few, {.kind = TgaKind::kColourMapped});
  outside_map.back() = 200;
  Bytes map_cut = EncodeTga(few, {.kind = TgaKind::kColourMapped});
  map_cut.resize(20);
  Bytes huge = EncodeTga(few, {.run_length = true});
  PutLe(huge, 12, 60000, 2);
  PutLe(huge, 14, 60000, 2);
  struct Case {
    std::string name;
    Bytes bytes;
    DecodeFailure reason;
    std::string message;
  };
  const Case cases[] = {
      {"an index outside the colour map", outside_map, DecodeFailure::kCorrupt,
       "TGA corrupt: colour index 200 lies outside the colour map"},
      {"a colour map cut short", map_cut, DecodeFailure::kTruncated, "TGA truncated: the file ends in its colour map"},
      {"a huge size in a small file", huge, DecodeFailure::kRefusedByLimit,
       "TGA refused: 60000 x 60000 pixels exceeds the limit of 268435456 pixels"},
      {"runs declaring more than the file holds", Bytes(huge.begin(), huge.begin() + 30), DecodeFailure::kTruncated,
       "TGA truncated: the pixels need at least 140625000 bytes, the file holds 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(DecodeErrorOf(c.bytes, c.name.starts_with("runs") ? DecodeLimits{.max_pixels = uint64_t{1} << 32}
                                                                   : DecodeLimits{}),
                FailsSaying(c.reason, c.message));
  }
}

// With no signature, a file is TGA only when its header is one a writer
// would write: the near misses are no picture at all.
TEST(TgaDecoderTest, KnowsATgaHeaderFromItsNearMisses) {
  const Bytes sound = EncodeTga(FewColours(6, 4, 5), {.kind = TgaKind::kColourMapped});
  ASSERT_TRUE(LooksLikeTga(sound));
  const std::pair<const char*, std::function<void(Bytes&)>> misses[] = {
      {"colour map type 2", [](Bytes& b) { b[1] = 2; }},
      {"colour-mapped without a map", [](Bytes& b) { b[1] = 0; }},
      {"image type 4", [](Bytes& b) { b[2] = 4; }},
      {"map entries of 8 bits", [](Bytes& b) { b[7] = 8; }},
      {"an empty map", [](Bytes& b) { PutLe(b, 5, 0, 2); }},
      {"zero width", [](Bytes& b) { PutLe(b, 12, 0, 2); }},
      {"zero height", [](Bytes& b) { PutLe(b, 14, 0, 2); }},
      {"16-bit indices", [](Bytes& b) { b[16] = 16; }},
      {"reserved descriptor bits", [](Bytes& b) { b[17] |= 0x40; }},
      {"alpha bits a 24-bit map entry has no room for", [](Bytes& b) { b[17] |= 8; }},
      {"true colour of 8 bits", [](Bytes& b) { b[2] = 2, b[1] = 0, std::fill(b.begin() + 3, b.begin() + 8, 0); }},
      {"true colour of 24 bits with map fields but no map", [](Bytes& b) { b[2] = 2, b[1] = 0, b[16] = 24; }},
  };
  for (const auto& [name, change] : misses) {
    SCOPED_TRACE(name);
    Bytes bytes = sound;
    change(bytes);
    // Some near misses begin as an icon's or a cursor's directory does
    // (0 0 1 0, 0 0 2 0), and are that format's to refuse.
    EXPECT_NE(DetectImageFormat(bytes), std::optional(ImageFormat::kTga));
  }
}

#ifndef _WIN32

// --- Against ImageMagick and Pillow ---

std::optional<fs::path> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  for (size_t start = 0; start <= folders.size();) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
    if (!folders.empty() && fs::exists(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

constexpr Rgba kBackground = {0x33, 0x66, 0x99, 255};

// Red, green, blue and alpha bytes over the background, as red, green,
// blue bytes.
std::string OverBackground(const std::string& rgba) {
  std::string out;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = static_cast<uint8_t>(rgba[i + 3]);
    for (int c = 0; c < 3; ++c) {
      out += static_cast<char>((static_cast<uint8_t>(rgba[i + c]) * a + kBackground[c] * (255 - a) + 127) / 255);
    }
  }
  return out;
}

int LargestDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 256;
  int largest = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    largest = std::max(largest, std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i])));
  }
  return largest;
}

std::vector<std::pair<std::string, Bytes>> ReferencePictures() {
  const RgbaImage colour = TestPattern(23, 13, true);
  const RgbaImage few = FewColours(23, 13, 30, true);
  const RgbaImage levels = GreyLevels(23, 13, 4, true);
  using K = TgaKind;
  return {
      {"plain.pbm", EncodePnm(colour, {.type = 1})},
      {"raw.pbm", EncodePnm(colour, {.type = 4})},
      {"plain.pgm", EncodePnm(colour, {.type = 2, .maxval = 1000})},
      {"raw4.pgm", EncodePnm(levels, {.type = 5, .maxval = 15})},
      {"raw16.pgm", EncodePnm(colour, {.type = 5, .maxval = 65535})},
      {"plain.ppm", EncodePnm(colour, {.type = 3, .comment = "a comment"})},
      {"raw.ppm", EncodePnm(colour, {.type = 6})},
      {"raw100.ppm", EncodePnm(colour, {.type = 6, .maxval = 100})},
      {"raw16.ppm", EncodePnm(colour, {.type = 6, .maxval = 65535})},
      {"rgba.pam", EncodePnm(colour, {.type = 7})},
      {"rgba16.pam", EncodePnm(colour, {.type = 7, .maxval = 65535})},
      {"rgb.pam", EncodePnm(colour, {.type = 7, .tuple_type = "RGB"})},
      {"grey.pam", EncodePnm(colour, {.type = 7, .tuple_type = "GRAYSCALE"})},
      // ImageMagick 6.9.11 reads the alpha of a GRAYSCALE_ALPHA PAM whose
      // maxval is not 255 inverted: this one has 255.
      {"grey_alpha.pam", EncodePnm(colour, {.type = 7, .tuple_type = "GRAYSCALE_ALPHA"})},
      {"bw.pam", EncodePnm(colour, {.type = 7, .maxval = 1, .tuple_type = "BLACKANDWHITE"})},
      {"32.tga", EncodeTga(colour)},
      {"32_rle_top_down.tga", EncodeTga(few, {.run_length = true, .top_down = true})},
      {"32_no_alpha_bits.tga", EncodeTga(colour, {.alpha_bits = 0})},
      {"32_attributes_no_alpha.tga", EncodeTga(colour, {.attributes_type = 0})},
      {"24_right_to_left.tga", EncodeTga(colour, {.bits = 24, .right_to_left = true})},
      {"24_rle.tga", EncodeTga(few, {.bits = 24, .run_length = true})},
      {"16.tga", EncodeTga(colour, {.bits = 16})},
      {"16_no_alpha_bits.tga", EncodeTga(colour, {.bits = 16, .alpha_bits = 0})},
      {"15_rle.tga", EncodeTga(few, {.bits = 15, .run_length = true})},
      {"15_alpha_bit.tga", EncodeTga(colour, {.bits = 15, .alpha_bits = 1})},
      {"grey.tga", EncodeTga(colour, {.kind = K::kGrey})},
      {"grey_rle.tga", EncodeTga(few, {.kind = K::kGrey, .run_length = true})},
      {"mapped24.tga", EncodeTga(few, {.kind = K::kColourMapped, .id = "an ID"})},
      {"mapped32_rle.tga", EncodeTga(few, {.kind = K::kColourMapped, .map_bits = 32, .run_length = true})},
      {"mapped16.tga", EncodeTga(few, {.kind = K::kColourMapped, .map_bits = 16})},
      {"mapped24_first_5.tga", EncodeTga(few, {.kind = K::kColourMapped, .map_first = 5})},
  };
}

// Each reference gives red, green, blue and alpha bytes: over a
// background, ours are within 1 of them.
// `reads(name)` says which pictures it reads.
void ExpectLikeTheReference(const std::function<ProgramResult(const fs::path&)>& reference,
                            const std::function<bool(const std::string&)>& reads) {
  TempDir dir;
  for (const auto& [name, bytes] : ReferencePictures()) {
    if (!reads(name)) continue;
    SCOPED_TRACE(name);
    const fs::path path = dir / name;
    WriteFile(path, bytes);
    const ProgramResult result = reference(path);
    ASSERT_EQ(result.status, 0) << result.err;
    const RgbaImage ours = DecodeBytes(bytes);
    EXPECT_LE(LargestDifference(OverBackground(std::string(ours.rgba.begin(), ours.rgba.end())),
                                OverBackground(result.out)),
              1);
  }
}

TEST(SimpleFormatsReferenceTest, ImageMagickReadsTheSamePixels) {
  const auto convert = FindProgram("convert");
  if (!convert) GTEST_SKIP() << "ImageMagick's convert is not installed";
  ExpectLikeTheReference([&](const fs::path& path) {
    // A TGA's name tells ImageMagick its format, which has no signature.
    // It keeps a bottom-up TGA's rows as stored, and says so in the
    // picture's orientation, which -auto-orient undoes.
    return RunProgram(*convert, {path.string(), "-auto-orient", "-depth", "8", "rgba:-"});
  }, [](const std::string&) { return true; });
}

TEST(SimpleFormatsReferenceTest, PillowReadsTheSamePixels) {
  // Debian's Python, whose Pillow is python3-pil.
  std::optional<fs::path> python;
  for (const fs::path& candidate : {fs::path("/usr/bin/python3")}) {
    if (fs::exists(candidate) && RunProgram(candidate, {"-c", "import PIL"}).status == 0) python = candidate;
  }
  if (!python) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "picture = Image.open(sys.argv[1])\n"
      "if picture.mode in ('I', 'I;16', 'I;16B'):\n"
      "    picture = picture.point(lambda v: v / 257).convert('L')\n"
      "sys.stdout.buffer.write(picture.convert('RGBA').tobytes())\n";
  // Pillow 9.4 reads no PAM, no 15-bit TGA and no map of 32-bit entries,
  // and leaves out the alpha bit of a 16-bit TGA.
  ExpectLikeTheReference([&](const fs::path& path) { return RunProgram(*python, {"-c", script, path.string()}); },
                         [](const std::string& name) {
                           return !name.ends_with(".pam") && !name.starts_with("15") && !name.starts_with("mapped32") &&
                                  name != "16.tga";
                         });
}

#endif

}  // namespace
}  // namespace pic2bmp::test
