// The PNG decoder (ISA-L) against libspng's, which it must match exactly: the
// same picture information, the same rows, or the same error, for every
// variant the test makers draw, damaged in the ways real files are, and for
// every corpus and regression file the fuzzers keep; inflating in turn and
// ahead on a worker thread alike, whatever the picture's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_limits.h"
#include "codecs/format_registry.h"
#include "codecs/png/png_reading.h"
#include "support/decode_all.h"
#include "support/encode_png.h"
#include "support/hand_deflate.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

using Bytes = std::vector<uint8_t>;
using test::EncodePng;
using test::PngChunk;
using test::PngColour;
using test::PngOptions;
using test::RgbaImage;

struct Outcome {
  bool opened = false;
  ImageInfo info;
  RgbaImage image;
  std::optional<DecodeFailure> failure;
  std::string message;
};

using Opener = std::unique_ptr<ImageDecoder> (*)(ByteSource&, const DecodeLimits&);

Outcome Run(const Bytes& bytes, Opener open, const DecodeLimits& limits) {
  Outcome outcome;
  MemorySource source(bytes);
  try {
    const auto decoder = open(source, limits);
    outcome.opened = true;
    outcome.info = decoder->info();
    const auto scattered = test::DecodeAllScattered(*decoder);
    if (scattered) {
      outcome.image = *scattered;
    } else {
      outcome.image = test::DecodeAll(*decoder);
    }
  } catch (const DecodeError& error) {
    outcome.failure = error.reason();
    outcome.message = error.what();
  }
  return outcome;
}

const Opener kLibspng = [](ByteSource& source, const DecodeLimits& limits) {
  return OpenSpngDecoder(source, limits);
};

const Opener kInTurn = [](ByteSource& source, const DecodeLimits& limits) {
  return OpenPngDecoderInflating(source, limits, PngInflating::kInTurn);
};
const Opener kAhead = [](ByteSource& source, const DecodeLimits& limits) {
  return OpenPngDecoderInflating(source, limits, PngInflating::kAhead);
};

void ExpectTheSame(const Bytes& bytes, const DecodeLimits& limits = {}) {
  const Outcome theirs = Run(bytes, kLibspng, limits);
  for (const Opener open : {kInTurn, kAhead}) {
    SCOPED_TRACE(open == kAhead ? "inflating ahead" : "inflating in turn");
    const Outcome ours = Run(bytes, open, limits);
    ASSERT_EQ(ours.opened, theirs.opened) << theirs.message;
    EXPECT_EQ(ours.failure, theirs.failure) << ours.message << " / " << theirs.message;
    EXPECT_EQ(ours.message, theirs.message);
    if (ours.opened) {
      EXPECT_EQ(ours.info.width, theirs.info.width);
      EXPECT_EQ(ours.info.height, theirs.info.height);
      EXPECT_EQ(ours.info.has_alpha, theirs.info.has_alpha);
    }
    if (!ours.failure && !theirs.failure) {
      EXPECT_EQ(ours.image, theirs.image);
    }
  }
}

// Clear pixels of one key colour among opaque ones of other colours.
RgbaImage Keyed(uint32_t width, uint32_t height, bool grey) {
  return test::MakeImage(width, height, [&](uint32_t x, uint32_t y) {
    if ((x + y) % 4 == 0) return grey ? test::Rgba{255, 255, 255, 0} : test::Rgba{10, 200, 30, 0};
    const auto v = static_cast<uint8_t>(x * 20 + y);
    return grey ? test::Rgba{v, v, v, 255}
                : test::Rgba{v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(y * 9), 255};
  });
}

struct Variant {
  std::string name;
  Bytes png;
};

std::vector<Variant> Variants() {
  std::vector<Variant> variants;
  for (bool interlaced : {false, true}) {
    // The widest rows are inflated several dozen at a time, in batches.
    for (auto [width, height] : {std::pair{1u, 1u}, {3u, 2u}, {37u, 29u}, {300u, 4u}, {3000u, 90u}}) {
      auto add = [&](std::string name, const RgbaImage& image, PngOptions options) {
        options.interlaced = interlaced;
        variants.push_back({name + "_" + std::to_string(width) + "x" + std::to_string(height) +
                                (interlaced ? "_adam7" : ""),
                            EncodePng(image, options)});
      };
      const RgbaImage pattern = test::TestPattern(width, height);
      const RgbaImage see_through = test::TestPattern(width, height, true);
      for (int bits : {1, 2, 4, 8, 16}) add("grey" + std::to_string(bits), pattern, {PngColour::kGrey, bits});
      for (int bits : {8, 16}) {
        add("grey_alpha" + std::to_string(bits), see_through, {PngColour::kGreyAlpha, bits});
        add("rgb" + std::to_string(bits), pattern, {PngColour::kRgb, bits});
        add("rgba" + std::to_string(bits), see_through, {PngColour::kRgba, bits});
        add("grey_key" + std::to_string(bits), Keyed(width, height, true), {PngColour::kGrey, bits, false, true});
        add("rgb_key" + std::to_string(bits), Keyed(width, height, false), {PngColour::kRgb, bits, false, true});
      }
      for (int bits : {1, 2, 4, 8}) {
        add("palette" + std::to_string(bits), test::FewColours(width, height, 1u << std::min(bits, 4)),
            {PngColour::kPalette, bits});
      }
      add("palette_trns", test::FewColours(width, height, 9, true), {PngColour::kPalette, 4});
    }
  }
  variants.push_back({"animated", test::EncodeApng(test::TestPattern(9, 7, true), test::FewColours(9, 7, 3))});
  return variants;
}

// The image data cut into IDAT chunks of `size` bytes.
Bytes WithIdatChunksOf(const Bytes& png, size_t size) {
  std::vector<PngChunk> chunks;
  Bytes stream;
  for (const PngChunk& chunk : test::SplitPng(png)) {
    if (chunk.type == "IDAT") {
      stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
      continue;
    }
    if (chunk.type == "IEND" || chunk.type == "tEXt") {
      for (size_t at = 0; at < stream.size(); at += size) {
        chunks.push_back({"IDAT", Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + size))});
      }
      stream.clear();
    }
    chunks.push_back(chunk);
  }
  return test::JoinPng(chunks);
}

Bytes WithIdat(const Bytes& png, const std::function<void(Bytes&)>& change) {
  return test::WithPngChunk(png, "IDAT", change);
}

TEST(PngDecoderTest, MatchesLibspngOnEveryVariant) {
  for (const Variant& variant : Variants()) {
    SCOPED_TRACE(variant.name);
    ExpectTheSame(variant.png);
    // Chunks of a byte make large pictures slow to read for both.
    ExpectTheSame(WithIdatChunksOf(variant.png, variant.png.size() < 20000 ? 1 : 997));
    ExpectTheSame(WithIdatChunksOf(variant.png, 7));
  }
}

TEST(PngDecoderTest, MatchesLibspngOnDamagedFiles) {
  const Bytes png = EncodePng(test::TestPattern(61, 37, true));
  const Bytes split = WithIdatChunksOf(png, 100);
  std::vector<Variant> damaged = {
      {"chunk_after_image_data", test::WithPngChunksBefore(png, "IEND", {{"tEXt", {'a', 0, 'b'}}})},
      {"empty_idat_after", test::WithPngChunksBefore(png, "IEND", {{"IDAT", {}}})},
      {"bytes_after_stream", WithIdat(png, [](Bytes& data) { data.push_back(0); })},
      {"no_iend", Bytes(png.begin(), png.end() - 12)},
      {"iend_with_data", test::WithPngChunk(png, "IEND", [](Bytes& data) { data.push_back(1); })},
      {"preset_dictionary", WithIdat(png, [](Bytes& data) { data[1] |= 0x20; })},
      {"wide_window", WithIdat(png, [](Bytes& data) { data[0] = 0x88; })},
      {"bad_adler", WithIdat(png, [](Bytes& data) { data.back() ^= 1; })},
      {"short_stream", WithIdat(png, [](Bytes& data) { data.resize(data.size() / 2); })},
      {"bad_palette_index", test::WithPngChunk(EncodePng(test::FewColours(8, 8, 3), {PngColour::kPalette}), "PLTE",
                                               [](Bytes& data) { data.resize(6); })},
      // Ancillary chunks that are passed over, before and after the image data.
      {"empty_exif", test::WithPngChunksBefore(png, "IDAT", {{"eXIf", {}}})},
      {"empty_exif_after", test::WithPngChunksBefore(png, "IEND", {{"eXIf", {}}})},
      {"text_bad_crc_after",
       test::WithPngCrcBroken(test::WithPngChunksBefore(png, "IEND", {{"tEXt", {'a', 0, 'b'}}}), "tEXt")},
      {"gamma_bad_crc",
       test::WithPngCrcBroken(test::WithPngChunksBefore(png, "IDAT", {{"gAMA", {0, 1, 0x86, 0xA0}}}), "gAMA")},
      {"palette_trns_bad_crc",
       test::WithPngCrcBroken(EncodePng(test::FewColours(8, 8, 5, true), {PngColour::kPalette}), "tRNS")},
      {"iend_bad_crc", test::WithPngCrcBroken(png, "IEND")},
  };
  for (size_t cut = 0; cut < split.size(); cut += 13) damaged.push_back({"cut", Bytes(split.begin(), split.begin() + cut)});
  for (size_t at = 8; at < split.size(); at += 5) {
    Bytes flipped = split;
    flipped[at] ^= 0x10;
    damaged.push_back({"flipped at " + std::to_string(at), flipped});
  }
  // Every byte of the image data changed with the CRCs made right: only the
  // inflater, the filters and the stream's checksum can tell.
  const Bytes stream = [&] {
    for (const PngChunk& chunk : test::SplitPng(png)) {
      if (chunk.type == "IDAT") return chunk.data;
    }
    return Bytes();
  }();
  for (size_t at = 0; at < stream.size(); ++at) {
    damaged.push_back({"image data byte " + std::to_string(at),
                       WithIdat(png, [at](Bytes& data) { data[at] = static_cast<uint8_t>(data[at] * 7 + 1); })});
  }
  for (const Variant& variant : damaged) {
    SCOPED_TRACE(variant.name);
    ExpectTheSame(variant.png);
  }
}

TEST(PngDecoderTest, MatchesLibspngOnRowsNearTheWorkingMemoryLimit) {
  // Two filtered rows and two of RGBA must fit: 16 bytes a pixel here.
  const DecodeLimits mebibyte{.max_working_bytes = 1 << 20};
  for (uint32_t width : {65535u, 65536u}) {
    SCOPED_TRACE(width);
    ExpectTheSame(EncodePng(test::TestPattern(width, 3, true)), mebibyte);
  }
}

// zlib refuses a dynamic block whose codes leave codes unused (but for a
// lone distance code of one bit), whether or not the data needs the missing
// codes; ISA-L decodes what it can. And the other streams zlib refuses.
TEST(PngDecoderTest, MatchesLibspngOnDeflateCornerCases) {
  const Bytes blank = EncodePng(RgbaImage(4, 4), {PngColour::kGrey});
  for (const test::HandMadeStream& stream : test::DeflateCornerCases()) {
    SCOPED_TRACE(stream.name);
    const Bytes png = WithIdat(blank, [&](Bytes& data) { data = stream.zlib; });
    ExpectTheSame(png);
    EXPECT_EQ(pic2bmp::Run(png, kLibspng, {}).failure == std::nullopt, stream.sound);
  }
}

TEST(PngDecoderTest, MatchesLibspngOnEveryFuzzInput) {
  namespace fs = std::filesystem;
  int pngs = 0;
  for (const char* top : {"fuzz/corpus", "fuzz/regressions"}) {
    for (const auto& entry : fs::recursive_directory_iterator(test::SourceFile(top))) {
      if (!entry.is_regular_file()) continue;
      const Bytes bytes = test::ReadFile(entry.path());
      if (!LooksLikePng(bytes)) continue;
      SCOPED_TRACE(entry.path().string());
      ExpectTheSame(bytes, kFuzzLimits);
      ExpectTheSame(bytes);
      ++pngs;
    }
  }
  EXPECT_GT(pngs, 30);
}

}  // namespace
}  // namespace pic2bmp
