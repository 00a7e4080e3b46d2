// The PNG decoder (ISA-L) against libspng's, which it must match exactly: the
// same picture information, the same rows, or the same error, for every
// variant the test makers draw, damaged in the ways real files are, and for
// every corpus and regression file the fuzzers keep.
#include "codecs/png/png_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_limits.h"
#include "codecs/format_registry.h"
#include "codecs/png/spng_decoder.h"
#include "support/decode_all.h"
#include "support/encode_png.h"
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

void ExpectTheSame(const Bytes& bytes, const DecodeLimits& limits = {}) {
  const Outcome ours = Run(bytes, OpenPngDecoder, limits);
  const Outcome theirs = Run(bytes, kLibspng, limits);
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

// The PNG with the CRC of its first chunk of `type` made wrong.
Bytes WithCrcFlipped(Bytes png, const std::string& type) {
  size_t at = 8;
  for (const PngChunk& chunk : test::SplitPng(png)) {
    at += 8 + chunk.data.size();
    if (chunk.type == type) {
      png[at] ^= 1;
      break;
    }
    at += 4;
  }
  return png;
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
      {"text_bad_crc_after", WithCrcFlipped(test::WithPngChunksBefore(png, "IEND", {{"tEXt", {'a', 0, 'b'}}}), "tEXt")},
      {"gamma_bad_crc", WithCrcFlipped(test::WithPngChunksBefore(png, "IDAT", {{"gAMA", {0, 1, 0x86, 0xA0}}}), "gAMA")},
      {"palette_trns_bad_crc", WithCrcFlipped(EncodePng(test::FewColours(8, 8, 5, true), {PngColour::kPalette}), "tRNS")},
      {"iend_bad_crc", WithCrcFlipped(png, "IEND")},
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

// Deflate data written by hand, bit by bit, to make the codes and blocks no
// encoder would: least significant bit first, Huffman codes most first.
class DeflateWriter {
 public:
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit(value >> i & 1);
  }
  // The symbol's code in the canonical code of these lengths.
  void Symbol(const std::vector<int>& lengths, int symbol) {
    int code = 0;
    for (int length = 1; length <= 15; ++length) {
      for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != length) continue;
        if (static_cast<int>(s) == symbol) {
          for (int i = length - 1; i >= 0; --i) Bit(code >> i & 1);
          return;
        }
        ++code;
      }
      code <<= 1;
    }
    ADD_FAILURE() << "symbol " << symbol << " has no code";
  }
  // A dynamic block's header: the code lengths, each sent with a code of
  // four bits for 0..15 (or the `precode` lengths given).
  void DynamicHeader(bool last, const std::vector<int>& literals, const std::vector<int>& distances,
                     std::vector<int> precode = {}) {
    if (precode.empty()) {
      precode.assign(19, 0);
      for (int i = 0; i < 16; ++i) precode[i] = 4;
    }
    Bits(last, 1);
    Bits(2, 2);
    Bits(static_cast<uint32_t>(literals.size() - 257), 5);
    Bits(static_cast<uint32_t>(distances.size() - 1), 5);
    Bits(15, 4);
    for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15}) Bits(precode[symbol], 3);
    for (int length : literals) Symbol(precode, length);
    for (int length : distances) Symbol(precode, length);
  }
  // A stored block of `data`.
  void Stored(bool last, const Bytes& data) {
    Bits(last, 1);
    Bits(0, 2);
    while (bits_ != 0) Bit(0);
    const auto size = static_cast<uint32_t>(data.size());
    Bits(size | (~size & 0xFFFF) << 16, 32);
    for (uint8_t byte : data) Bits(byte, 8);
  }
  // The zlib stream: header, these blocks, and the Adler-32 of `data`.
  Bytes Zlib(const Bytes& data) {
    Bytes out = bytes_;
    if (bits_ > 0) out.push_back(partial_);
    out.insert(out.begin(), {0x78, 0x01});
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
      a = (a + byte) % 65521;
      b = (b + a) % 65521;
    }
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(((b << 16) | a) >> shift));
    return out;
  }

 private:
  void Bit(uint32_t bit) {
    partial_ |= static_cast<uint8_t>(bit << bits_);
    if (++bits_ == 8) {
      bytes_.push_back(partial_);
      partial_ = 0;
      bits_ = 0;
    }
  }
  Bytes bytes_;
  uint8_t partial_ = 0;
  int bits_ = 0;
};

// Literal/length code lengths: `given` for the symbols it names, 0 for the
// rest of the 257 + `extra` symbols.
std::vector<int> Lengths(size_t count, std::initializer_list<std::pair<int, int>> given) {
  std::vector<int> lengths(count, 0);
  for (auto [symbol, length] : given) lengths[symbol] = length;
  return lengths;
}

// zlib refuses a dynamic block whose codes leave codes unused (but for a
// lone distance code of one bit), or are oversubscribed, whether or not the
// data needs the missing codes; ISA-L decodes what it can. Each stream holds
// the zero rows of a 4 x 4 grey picture, or fails to.
TEST(PngDecoderTest, MatchesLibspngOnDeflateCornerCases) {
  const Bytes blank = EncodePng(RgbaImage(4, 4), {PngColour::kGrey});
  const Bytes rows(20, 0);
  // Zeros and an end of block, in a literal/length code that is complete.
  const auto complete = Lengths(257, {{0, 1}, {1, 2}, {256, 2}});
  const auto zeros = [&](DeflateWriter& out, const std::vector<int>& literals, int count = 20) {
    for (int i = 0; i < count; ++i) out.Symbol(literals, 0);
    if (literals[256] != 0) out.Symbol(literals, 256);
  };
  // The zeros in a dynamic block, or those `before` has not written.
  const auto dynamic = [&](const std::vector<int>& literals, const std::vector<int>& distances,
                           std::vector<int> precode = {}, const std::function<int(DeflateWriter&)>& before = {}) {
    DeflateWriter out;
    const int written = before ? before(out) : 0;
    out.DynamicHeader(true, literals, distances, precode);
    zeros(out, literals, 20 - written);
    return out.Zlib(rows);
  };
  // Empty stored blocks, as a flush writes them, around a sound block of
  // one zero.
  const auto flushed = [&](DeflateWriter& out) {
    out.Stored(false, {});
    out.Stored(false, {});
    out.DynamicHeader(false, complete, {1, 1});
    out.Symbol(complete, 0);
    out.Symbol(complete, 256);
    out.Stored(false, {});
    return 1;
  };
  // A fixed-code block: a zero, then the length or distance code given.
  const auto fixed = [&](int length_code, int distance_code) {
    std::vector<int> literals(288, 8);
    std::fill(literals.begin() + 144, literals.begin() + 256, 9);
    std::fill(literals.begin() + 256, literals.begin() + 280, 7);
    DeflateWriter out;
    out.Bits(1, 1);
    out.Bits(1, 2);
    out.Symbol(literals, 0);
    out.Symbol(literals, length_code);
    out.Symbol(std::vector<int>(32, 5), distance_code);
    for (int i = 0; i < 20; ++i) out.Symbol(literals, 0);
    out.Symbol(literals, 256);
    return out.Zlib(rows);
  };
  std::vector<int> short_precode(19, 0);
  for (int i = 0; i < 15; ++i) short_precode[i] = 4;
  std::vector<int> full_precode(19, 0);
  for (int i = 0; i < 16; ++i) full_precode[i] = 4;
  full_precode[16] = 4;
  const struct {
    const char* name;
    Bytes stream;
    bool sound;
  } streams[] = {
      // Accepted by both.
      {"complete codes", dynamic(complete, {1, 1}), true},
      {"one distance code of one bit", dynamic(complete, {1}), true},
      {"no distance codes", dynamic(complete, {0}), true},
      {"only literals, no end-of-block code beyond one bit", dynamic(Lengths(257, {{0, 1}, {256, 1}}), {0}), true},
      // Refused by zlib.
      {"incomplete literal/length code", dynamic(Lengths(257, {{0, 1}, {256, 2}}), {1, 1}), false},
      {"incomplete distance code", dynamic(complete, {2, 2}), false},
      {"one distance code of two bits", dynamic(complete, {2}), false},
      {"incomplete code length code", dynamic(complete, {1, 1}, short_precode), false},
      {"oversubscribed code length code", dynamic(complete, {1, 1}, full_precode), false},
      {"oversubscribed literal/length code", dynamic(Lengths(257, {{0, 1}, {1, 1}, {256, 1}}), {1, 1}), false},
      {"oversubscribed distance code", dynamic(complete, {1, 1, 1}), false},
      {"no end-of-block code", dynamic(Lengths(257, {{0, 1}, {1, 1}}), {1, 1}), false},
      {"length code 286", fixed(286, 0), false},
      {"length code 287", fixed(287, 0), false},
      {"distance code 30", fixed(257, 30), false},
      {"distance code 31", fixed(257, 31), false},
      {"distance too far back", fixed(257, 1), false},
      // The same after blocks that are sound.
      {"sound blocks, then complete codes", dynamic(complete, {1, 1}, {}, flushed), true},
      {"sound blocks, then an incomplete literal/length code",
       dynamic(Lengths(257, {{0, 1}, {256, 2}}), {1, 1}, {}, flushed), false},
      {"sound blocks, then an incomplete distance code", dynamic(complete, {2, 2}, {}, flushed), false},
  };
  for (const auto& c : streams) {
    SCOPED_TRACE(c.name);
    const Bytes png = WithIdat(blank, [&](Bytes& data) { data = c.stream; });
    ExpectTheSame(png);
    EXPECT_EQ(pic2bmp::Run(png, kLibspng, {}).failure == std::nullopt, c.sound);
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
