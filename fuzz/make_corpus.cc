// Writes the fuzzers' seed corpora: small pictures of every variant the test
// makers can draw, and the same pictures damaged in the ways real files are
// (cut short, bytes overwritten, sizes and offsets made absurd), one folder
// per fuzzer. The output is the same on every run, so the corpora kept in the
// repository change only when this program does.
//   make_corpus <folder>    writes <folder>/<fuzzer>/<name>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/encode_bmp.h"
#include "support/encode_gif.h"
#include "support/encode_ico.h"
#include "support/encode_jpeg.h"
#include "support/encode_png.h"
#include "support/encode_pnm.h"
#include "support/encode_qoi.h"
#include "support/encode_tga.h"
#include "support/encode_tiff.h"
#include "support/encode_webp.h"
#include "support/encode_jpeg2000.h"
#include "support/encode_avif.h"
#include "support/hand_deflate.h"
#include "support/plain_gif.h"
#include "support/plain_tiff.h"
#include "support/progressive_jpeg.h"
#include "support/rgba_image.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Pictures = std::vector<std::pair<std::string, Bytes>>;
using namespace std::string_literals;

const Bytes& Named(const Pictures& pictures, const std::string& name) {
  for (const auto& [picture_name, bytes] : pictures) {
    if (picture_name == name) return bytes;
  }
  throw std::runtime_error("no picture " + name);
}

class Corpus {
 public:
  Corpus(fs::path root, std::string fuzzer) : folder_(std::move(root) / std::move(fuzzer)) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }

  void Add(const std::string& name, const Bytes& bytes) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (folder_ / name).string());
  }

  // The whole picture, and copies cut short at `cuts` (fractions of its
  // length) and with a run of bytes overwritten in the middle of its data.
  void AddDamaged(const std::string& name, const Bytes& bytes, std::initializer_list<double> cuts = {0.3, 0.7}) {
    Add(name, bytes);
    for (const double cut : cuts) {
      const auto length = static_cast<size_t>(static_cast<double>(bytes.size()) * cut);
      Add(name + ".cut" + std::to_string(length), Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length)));
    }
    Bytes overwritten = bytes;
    for (size_t i = overwritten.size() * 6 / 10; i < overwritten.size() * 6 / 10 + 8 && i < overwritten.size(); ++i) {
      overwritten[i] ^= 0xA5;
    }
    Add(name + ".overwritten", overwritten);
  }

 private:
  fs::path folder_;
};

void PutU32Le(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutU16Le(Bytes& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}
void PutU32Be(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
void PutU16Be(Bytes& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

Bytes Compressed(const Bytes& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), data.size(), 9) != Z_OK) throw std::runtime_error("zlib failed");
  out.resize(size);
  return out;
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Clear pixels in black, opaque ones in colours that are never black: what
// a colour key (tRNS for grey or truecolour) can express.
RgbaImage KeyedImage(uint32_t width, uint32_t height) {
  return MakeImage(width, height, [](uint32_t x, uint32_t y) {
    if ((x + y) % 4 == 0) return Rgba{0, 0, 0, 0};
    return Rgba{static_cast<uint8_t>(40 + 20 * x), static_cast<uint8_t>(50 + 10 * y), 90, 255};
  });
}

Pictures Pngs() {
  const RgbaImage pattern = TestPattern(9, 7);
  const RgbaImage see_through = TestPattern(9, 7, true);
  const RgbaImage few = FewColours(9, 7, 4);
  const RgbaImage many = FewColours(16, 16, 200, true);
  return {
      {"grey1.png", EncodePng(pattern, {.colour = PngColour::kGrey, .bit_depth = 1})},
      {"grey2.png", EncodePng(pattern, {.colour = PngColour::kGrey, .bit_depth = 2})},
      {"grey4.png", EncodePng(pattern, {.colour = PngColour::kGrey, .bit_depth = 4})},
      {"grey8.png", EncodePng(pattern, {.colour = PngColour::kGrey})},
      {"grey16.png", EncodePng(pattern, {.colour = PngColour::kGrey, .bit_depth = 16})},
      {"grey8_key.png", EncodePng(KeyedImage(9, 7), {.colour = PngColour::kGrey, .colour_key = true})},
      {"grey_alpha8.png", EncodePng(see_through, {.colour = PngColour::kGreyAlpha})},
      {"grey_alpha16.png", EncodePng(see_through, {.colour = PngColour::kGreyAlpha, .bit_depth = 16})},
      {"rgb8.png", EncodePng(pattern, {.colour = PngColour::kRgb})},
      {"rgb16.png", EncodePng(pattern, {.colour = PngColour::kRgb, .bit_depth = 16})},
      {"rgb8_key.png", EncodePng(KeyedImage(9, 7), {.colour = PngColour::kRgb, .colour_key = true})},
      {"rgba8.png", EncodePng(see_through)},
      {"rgba16.png", EncodePng(see_through, {.bit_depth = 16})},
      {"rgba8_interlaced.png", EncodePng(see_through, {.interlaced = true})},
      {"palette2.png", EncodePng(few, {.colour = PngColour::kPalette, .bit_depth = 2})},
      {"palette8.png", EncodePng(many, {.colour = PngColour::kPalette})},
      {"palette8_interlaced.png", EncodePng(many, {.colour = PngColour::kPalette, .interlaced = true})},
      {"animated.png", EncodeApng(pattern, few)},
  };
}

void WritePngCorpus(const fs::path& root) {
  Corpus corpus(root, "png_fuzzer");
  for (const auto& [name, png] : Pngs()) corpus.Add(name, png);
  const Bytes base = EncodePng(TestPattern(9, 7, true));
  corpus.AddDamaged("rgba8", base, {8.0 / base.size(), 20.0 / base.size(), 0.5, 1.0 - 1.0 / base.size()});
  corpus.AddDamaged("rgba8_interlaced", EncodePng(TestPattern(9, 7, true), {.interlaced = true}));

  Bytes bad_crc = base;
  bad_crc[29] ^= 1;  // the IHDR's CRC
  corpus.Add("bad_ihdr_crc.png", bad_crc);
  corpus.Add("bad_idat_data.png", WithPngChunk(base, "IDAT", [](Bytes& data) {
               for (size_t i = 2; i < data.size(); i += 7) data[i] ^= 0x5A;
             }));
  corpus.Add("huge.png", WithPngChunk(base, "IHDR", [](Bytes& data) {
               PutU32Be(data, 0, 0x7FFFFFFF);
               PutU32Be(data, 4, 0x7FFFFFFF);
             }));
  corpus.Add("tall.png", WithPngChunk(base, "IHDR", [](Bytes& data) { PutU32Be(data, 4, 100000); }));
  corpus.Add("zero_width.png", WithPngChunk(base, "IHDR", [](Bytes& data) { PutU32Be(data, 0, 0); }));
  corpus.Add("no_image_data.png", JoinPng({SplitPng(base).front(), {"IEND", {}}}));

  std::vector<PngChunk> flood;
  for (int i = 0; i < 100; ++i) flood.push_back({"tEXt", BytesOf("k" + std::to_string(i) + std::string(1, '\0') + "v")});
  corpus.Add("many_text_chunks.png", WithPngChunksBefore(base, "IDAT", flood));
  Bytes ztxt = BytesOf("Comment");
  ztxt.push_back(0);
  ztxt.push_back(0);  // deflate
  const Bytes inflated(1 << 21, 'a');
  const Bytes deflated = Compressed(inflated);
  ztxt.insert(ztxt.end(), deflated.begin(), deflated.end());
  corpus.Add("huge_text.png", WithPngChunksBefore(base, "IDAT", {{"zTXt", ztxt}}));
  Bytes iccp = BytesOf("profile");
  iccp.push_back(0);
  iccp.push_back(0);
  iccp.insert(iccp.end(), deflated.begin(), deflated.end());
  corpus.Add("huge_profile.png", WithPngChunksBefore(base, "IDAT", {{"iCCP", iccp}}));
  corpus.Add("unknown_critical_chunk.png", WithPngChunksBefore(base, "IDAT", {{"QxYz", BytesOf("data")}}));
  corpus.Add("signature_only.png", Bytes(base.begin(), base.begin() + 8));

  // Ancillary chunks that are passed over: empty, or with a bad CRC.
  std::vector<PngChunk> empty;
  for (const char* type : {"bKGD", "cHRM", "eXIf", "gAMA", "iCCP", "iTXt", "pHYs", "sBIT", "sRGB", "tEXt", "zTXt"}) {
    empty.push_back({type, {}});
  }
  corpus.Add("empty_ancillary_chunks.png", WithPngChunksBefore(base, "IDAT", empty));
  corpus.Add("empty_exif_after_image_data.png", WithPngChunksBefore(base, "IEND", {{"eXIf", {}}}));
  corpus.Add("bad_text_crc.png",
             WithPngCrcBroken(WithPngChunksBefore(base, "IDAT", {{"tEXt", BytesOf("k\0v"s)}}), "tEXt"));
  corpus.Add("bad_trns_crc.png",
             WithPngCrcBroken(EncodePng(FewColours(9, 7, 5, true), {.colour = PngColour::kPalette}), "tRNS"));
  // Deflate streams whose codes zlib refuses and ISA-L would take, and their
  // sound neighbours.
  const Bytes blank = EncodePng(RgbaImage(4, 4), {.colour = PngColour::kGrey});
  for (const HandMadeStream& stream : DeflateCornerCases()) {
    std::string name = "deflate_";
    for (char c : stream.name) {
      if (c != ',') name += c == ' ' || c == '/' || c == '-' ? '_' : c;
    }
    name += ".png";
    corpus.Add(name, WithPngChunk(blank, "IDAT", [&](Bytes& data) { data = stream.zlib; }));
  }
}

Pictures Jpegs() {
  const RgbaImage pattern = TestPattern(16, 12);
  return {
      {"444.jpg", EncodeJpeg(pattern)},
      {"422.jpg", EncodeJpeg(pattern, {.subsampling = JpegSubsampling::k422})},
      {"420.jpg", EncodeJpeg(pattern, {.quality = 50, .subsampling = JpegSubsampling::k420})},
      {"440.jpg", EncodeJpeg(pattern, {.subsampling = JpegSubsampling::k440})},
      {"411.jpg", EncodeJpeg(pattern, {.subsampling = JpegSubsampling::k411})},
      {"grey.jpg", EncodeJpeg(pattern, {.colour = JpegColour::kGrey})},
      {"cmyk.jpg", EncodeJpeg(pattern, {.colour = JpegColour::kCmyk})},
      {"progressive.jpg", EncodeJpeg(pattern, {.subsampling = JpegSubsampling::k420, .progressive = true})},
      {"progressive_grey.jpg", EncodeJpeg(pattern, {.colour = JpegColour::kGrey, .progressive = true})},
      {"odd_size.jpg", EncodeJpeg(TestPattern(13, 7), {.subsampling = JpegSubsampling::k420})},
      {"arithmetic.jpg", EncodeJpeg(pattern, {.subsampling = JpegSubsampling::k420, .arithmetic = true})},
      {"arithmetic_progressive.jpg", EncodeJpeg(pattern, {.progressive = true, .arithmetic = true})},
      {"arithmetic_restarts.jpg", EncodeJpeg(pattern, {.arithmetic = true, .restart_interval = 1})},
      {"restarts.jpg", EncodeJpeg(pattern, {.restart_interval = 1})},
  };
}

// Where the frame header's height field is: after the SOFn marker, its
// length and its precision byte.
size_t JpegFrameSize(const Bytes& jpeg) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1 || jpeg[i + 1] == 0xC2 || jpeg[i + 1] == 0xC9 ||
                            jpeg[i + 1] == 0xCA)) {
      return i + 5;
    }
  }
  throw std::runtime_error("no frame header");
}

// Where the first scan's data starts, past its header.
size_t JpegScanData(const Bytes& jpeg) {
  for (size_t i = 2; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
  }
  throw std::runtime_error("no scan");
}

Bytes WithEndMarkerAfter(const Bytes& jpeg, size_t length) {
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(length));
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Data that ends early, behind an end marker: arithmetic-coded, where the
// decoder would go on with zeros, and Huffman-coded; a large arithmetic
// picture with no data at all; and bytes left over before a restart
// marker, which the decoder reads past.
void AddEarlyEnds(Corpus& corpus) {
  const RgbaImage tall = TestPattern(16, 48);
  for (const bool arithmetic : {false, true}) {
    const std::string coding = arithmetic ? "arithmetic" : "huffman";
    for (const bool progressive : {false, true}) {
      const Bytes jpeg = EncodeJpeg(tall, {.progressive = progressive, .arithmetic = arithmetic});
      const size_t data = JpegScanData(jpeg);
      corpus.Add(coding + (progressive ? "_progressive" : "") + "_ends_early.jpg",
                 WithEndMarkerAfter(jpeg, (data + jpeg.size()) / 2));
    }
    const Bytes restarts = EncodeJpeg(tall, {.arithmetic = arithmetic, .restart_interval = 2});
    Bytes stray = restarts;
    for (size_t i = JpegScanData(stray); i + 1 < stray.size(); ++i) {
      if (stray[i] == 0xFF && stray[i + 1] == 0xD0) {
        stray.insert(stray.begin() + static_cast<ptrdiff_t>(i), 40, 0x41);
        break;
      }
    }
    corpus.Add(coding + "_stray_bytes_before_restart.jpg", stray);
  }
  Bytes empty = EncodeJpeg(TestPattern(16, 16), {.arithmetic = true});
  PutU16Be(empty, JpegFrameSize(empty), 1500);
  PutU16Be(empty, JpegFrameSize(empty) + 2, 1500);
  corpus.Add("arithmetic_without_data.jpg", WithEndMarkerAfter(empty, JpegScanData(empty)));
  const RgbaImage ending_white = MakeImage(16, 48, [](uint32_t x, uint32_t y) {
    return y < 12 ? Rgba{static_cast<uint8_t>(x * 16), 90, 200, 255} : Rgba{255, 255, 255, 255};
  });
  corpus.Add("arithmetic_ending_in_one_colour.jpg", EncodeJpeg(ending_white, {.arithmetic = true}));
}

void WriteJpegCorpus(const fs::path& root) {
  Corpus corpus(root, "jpeg_fuzzer");
  for (const auto& [name, jpeg] : Jpegs()) corpus.Add(name, jpeg);
  const Bytes base = EncodeJpeg(TestPattern(16, 12), {.subsampling = JpegSubsampling::k420});
  corpus.AddDamaged("420", base, {0.1, 0.5, 1.0 - 2.0 / base.size()});
  corpus.AddDamaged("progressive", EncodeJpeg(TestPattern(16, 12), {.progressive = true}), {0.4, 0.8});
  Bytes huge = base;
  PutU16Be(huge, JpegFrameSize(huge), 65500);
  PutU16Be(huge, JpegFrameSize(huge) + 2, 65500);
  corpus.Add("huge.jpg", huge);
  Bytes zero = base;
  PutU16Be(zero, JpegFrameSize(zero) + 2, 0);
  corpus.Add("zero_width.jpg", zero);
  Bytes large = base;  // within the limits, with far too little data
  PutU16Be(large, JpegFrameSize(large), 1500);
  PutU16Be(large, JpegFrameSize(large) + 2, 1500);
  corpus.Add("large_declared.jpg", large);
  corpus.Add("markers_only.jpg", {0xFF, 0xD8, 0xFF, 0xD9});
  // Progressive files of as many scans as the decoder takes, and more.
  corpus.Add("85_scans.jpg", EncodeManyScanJpeg(16, 16, 2));
  corpus.Add("127_scans.jpg", EncodeManyScanJpeg(16, 16, 3));
  AddEarlyEnds(corpus);
}

// Opaque colours with clear pixels among them, as a GIF holds them.
RgbaImage WithHoles(const RgbaImage& image) {
  return MakeImage(image.width, image.height, [&](uint32_t x, uint32_t y) {
    return (x + y) % 3 == 0 ? Rgba{0, 0, 0, 0} : image.pixel(x, y);
  });
}

Pictures Gifs() {
  const RgbaImage few = FewColours(9, 7, 5);
  const RgbaImage clear = WithHoles(few);
  return {
      {"few.gif", EncodeGif(few)},
      {"transparent.gif", EncodeGif(clear)},
      {"full_palette.gif", EncodeGif(FewColours(16, 16, 256))},
      {"interlaced.gif", EncodeGif({{.image = FewColours(5, 11, 9), .interlaced = true}})},
      {"local_colours.gif", EncodeGif({{.image = few, .local_colours = true}})},
      {"frame_inside_screen.gif", EncodeGif({{.image = few, .left = 3, .top = 2}}, {.screen_width = 20, .screen_height = 15})},
      {"frame_past_edge.gif", EncodeGif({{.image = few, .left = 6, .top = 4}}, {.screen_width = 10, .screen_height = 8})},
      {"frame_off_screen.gif", EncodeGif({{.image = few, .left = 30, .top = 30}}, {.screen_width = 10, .screen_height = 10})},
      {"two_frames.gif", EncodeGif({{.image = few}, {.image = clear, .left = 1, .top = 1}})},
  };
}

void WriteGifCorpus(const fs::path& root) {
  Corpus corpus(root, "gif_fuzzer");
  for (const auto& [name, gif] : Gifs()) corpus.Add(name, gif);
  const Bytes base = EncodeGif(WithHoles(FewColours(9, 7, 5)));
  corpus.AddDamaged("transparent", base, {0.2, 0.6, 1.0 - 1.0 / base.size()});
  corpus.AddDamaged("interlaced", EncodeGif({{.image = FewColours(5, 11, 9), .interlaced = true}}));
  Bytes huge = base;
  PutU16Le(huge, 6, 65535);
  PutU16Le(huge, 8, 65535);
  corpus.Add("huge_screen.gif", huge);
  Bytes zero = base;
  PutU16Le(zero, 6, 0);
  PutU16Le(zero, 8, 0);
  corpus.Add("zero_screen.gif", zero);
  Bytes only_trailer(base.begin(), base.begin() + 13 + 3 * 8);
  only_trailer.push_back(0x3B);
  corpus.Add("no_picture.gif", only_trailer);
  // Frames after the first are never read; a file of many is still quick.
  std::vector<GifFrame> frames(40, GifFrame{.image = FewColours(4, 4, 3)});
  corpus.Add("many_frames.gif", EncodeGif(frames));
  // Codes wider than giflib reads, up to 13 bits, and no colour table.
  GifLayout layout{24, 16, Bytes(256 * 3), {}, std::nullopt};
  for (size_t i = 0; i < layout.palette.size(); ++i) layout.palette[i] = static_cast<uint8_t>(i * 5);
  for (uint32_t i = 0; i < 24u * 16u; ++i) layout.indices.push_back(static_cast<uint8_t>(i / 5 % 7 + i % 3));
  for (const uint8_t code_size : {9, 11, 12}) {
    layout.code_size = code_size;
    corpus.AddDamaged("code_size_" + std::to_string(code_size), PlainGif(layout), {0.5, 0.9});
  }
  layout.code_size = 8;
  layout.colour_table = false;
  layout.transparent = 3;
  corpus.Add("no_colour_table.gif", PlainGif(layout));
}

Pictures Bmps() {
  const RgbaImage pattern = TestPattern(9, 7);
  const RgbaImage see_through = TestPattern(9, 7, true);
  const RgbaImage two = FewColours(9, 7, 2);
  const RgbaImage few = FewColours(9, 7, 12);
  const RgbaImage many = FewColours(16, 8, 200);
  using C = BmpCompression;
  return {
      {"1bit.bmp", EncodeBmp(two, {.bits = 1})},
      {"4bit.bmp", EncodeBmp(few, {.bits = 4})},
      {"8bit.bmp", EncodeBmp(many, {.bits = 8})},
      {"8bit_few_colours_used.bmp", EncodeBmp(few, {.bits = 8, .colours_used = 12})},
      {"8bit_core.bmp", EncodeBmp(many, {.bits = 8, .header_size = 12})},
      {"24bit_core.bmp", EncodeBmp(pattern, {.header_size = 12})},
      {"16bit.bmp", EncodeBmp(pattern, {.bits = 16})},
      {"16bit_565.bmp", EncodeBmp(pattern, {.bits = 16, .compression = C::kBitfields, .masks = {0xF800, 0x07E0, 0x001F, 0}})},
      {"24bit.bmp", EncodeBmp(pattern)},
      {"24bit_top_down.bmp", EncodeBmp(pattern, {.top_down = true})},
      {"32bit.bmp", EncodeBmp(pattern, {.bits = 32})},
      {"32bit_alpha_v5.bmp", EncodeBmp(see_through, {.bits = 32, .header_size = 124, .masks = {0, 0, 0, 0xFF000000}})},
      {"32bit_bitfields_v4.bmp",
       EncodeBmp(see_through, {.bits = 32, .compression = C::kBitfields, .header_size = 108,
                               .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}})},
      {"32bit_alpha_bitfields.bmp",
       EncodeBmp(see_through, {.bits = 32, .compression = C::kAlphaBitfields,
                               .masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}})},
      {"32bit_v3_52.bmp", EncodeBmp(pattern, {.bits = 32, .compression = C::kBitfields, .header_size = 52,
                                               .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0}})},
      {"rle8.bmp", EncodeBmp(few, {.bits = 8, .compression = C::kRle8})},
      {"rle4.bmp", EncodeBmp(few, {.bits = 4, .compression = C::kRle4})},
      {"rle8_top_down.bmp", EncodeBmp(few, {.bits = 8, .compression = C::kRle8, .top_down = true})},
      {"os2_24bit.bmp", EncodeBmp(pattern, {.header_size = 64})},
      {"os2_rle8.bmp", EncodeBmp(few, {.bits = 8, .compression = C::kRle8, .header_size = 64})},
      {"os2_rle4_header_24.bmp", EncodeBmp(few, {.bits = 4, .compression = C::kRle4, .header_size = 24})},
      {"os2_8bit_header_16.bmp", EncodeBmp(many, {.bits = 8, .header_size = 16})},
      {"os2_huffman_1d.bmp", AssembleBmp(9, 7, {.bits = 1, .compression = C::kOs2Huffman1D, .header_size = 64},
                                         {{0, 0, 0, 255}, {255, 255, 255, 255}}, Bytes(16, 0x5A))},
  };
}

void AddDamagedBmps(Corpus& corpus) {
  const Bytes base = EncodeBmp(TestPattern(9, 7));
  corpus.AddDamaged("24bit", base, {10.0 / base.size(), 30.0 / base.size(), 0.5, 1.0 - 1.0 / base.size()});
  corpus.AddDamaged("rle8", EncodeBmp(FewColours(9, 7, 12), {.bits = 8, .compression = BmpCompression::kRle8}));
  const std::pair<const char*, uint32_t> offsets[] = {
      {"offset_zero.bmp", 0}, {"offset_in_headers.bmp", 20}, {"offset_past_end.bmp", 0x7FFFFFF0}, {"offset_wild.bmp", 0xFFFFFFFF}};
  for (const auto& [name, offset] : offsets) {
    Bytes wild = base;
    PutU32Le(wild, 10, offset);
    corpus.Add(name, wild);
  }
  Bytes huge = base;
  PutU32Le(huge, 18, 0x7FFFFFFF);
  PutU32Le(huge, 22, 0x7FFFFFFF);
  corpus.Add("huge.bmp", huge);
  Bytes most_negative = base;
  PutU32Le(most_negative, 22, 0x80000000);
  corpus.Add("height_most_negative.bmp", most_negative);
  Bytes negative_width = base;
  PutU32Le(negative_width, 18, 0xFFFFFFF7);
  corpus.Add("width_negative.bmp", negative_width);
  Bytes zero = base;
  PutU32Le(zero, 18, 0);
  corpus.Add("zero_width.bmp", zero);
  Bytes large = base;  // within the limits, far more than the file holds
  PutU32Le(large, 18, 4000);
  PutU32Le(large, 22, 4000);
  corpus.Add("large_declared.bmp", large);
  // Run-length escapes that jump far past the picture, and one that ends it
  // at once: the rest stays clear.
  const std::vector<Rgba> palette = {{255, 0, 0, 255}, {0, 0, 255, 255}};
  corpus.Add("rle8_jumps.bmp", AssembleBmp(9, 7, {.bits = 8, .compression = BmpCompression::kRle8}, palette,
                                           {3, 1, 0, 2, 255, 255, 0, 2, 255, 255, 2, 0, 0, 0, 0, 1}));
  corpus.Add("rle8_ends_at_once.bmp",
             AssembleBmp(4000, 4000, {.bits = 8, .compression = BmpCompression::kRle8}, palette, {0, 1}));
  corpus.Add("rle4_absolute_odd.bmp", AssembleBmp(9, 2, {.bits = 4, .compression = BmpCompression::kRle4}, palette,
                                                  {0, 5, 0x01, 0x10, 0x10, 0, 0, 0, 0, 1}));
  Bytes gaps = EncodeBmp(TestPattern(9, 7), {.bits = 32, .compression = BmpCompression::kBitfields,
                                             .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0}});
  PutU32Le(gaps, 54, 0x00F0F000);
  corpus.Add("mask_with_gaps.bmp", gaps);
}

void WriteBmpCorpus(const fs::path& root) {
  Corpus corpus(root, "bmp_fuzzer");
  for (const auto& [name, bmp] : Bmps()) corpus.Add(name, bmp);
  AddDamagedBmps(corpus);
}

Pictures Tiffs() {
  const RgbaImage pattern = TestPattern(9, 7);
  const RgbaImage see_through = TestPattern(9, 7, true);
  const RgbaImage few = FewColours(9, 7, 12);
  using C = TiffCompression;
  return {
      {"grey1.tif", EncodeTiff(pattern, {.colour = TiffColour::kGrey, .bits = 1})},
      {"grey4_packbits.tif", EncodeTiff(pattern, {.colour = TiffColour::kGrey, .bits = 4, .compression = C::kPackBits})},
      {"grey8.tif", EncodeTiff(pattern, {.colour = TiffColour::kGrey})},
      {"grey16_big_endian.tif", EncodeTiff(pattern, {.colour = TiffColour::kGrey, .bits = 16, .big_endian = true})},
      {"grey_alpha8.tif", EncodeTiff(see_through, {.colour = TiffColour::kGreyAlpha})},
      {"grey_alpha16.tif", EncodeTiff(see_through, {.colour = TiffColour::kGreyAlpha, .bits = 16})},
      {"rgb8_lzw.tif", EncodeTiff(pattern, {.colour = TiffColour::kRgb, .compression = C::kLzw})},
      {"rgb16.tif", EncodeTiff(pattern, {.colour = TiffColour::kRgb, .bits = 16})},
      {"rgba8.tif", EncodeTiff(see_through)},
      {"rgba8_deflate.tif", EncodeTiff(see_through, {.compression = C::kDeflate})},
      {"rgba8_associated.tif", EncodeTiff(see_through, {.associated_alpha = true})},
      {"rgba8_tiled.tif", EncodeTiff(TestPattern(20, 18, true), {.tiled = true})},
      {"rgba8_planes.tif", EncodeTiff(see_through, {.separate_planes = true})},
      {"rgba16_big_endian.tif", EncodeTiff(see_through, {.bits = 16, .big_endian = true})},
      {"rgb8_bottom_right.tif", EncodeTiff(pattern, {.colour = TiffColour::kRgb, .orientation = 3})},
      {"palette4.tif", EncodeTiff(few, {.colour = TiffColour::kPalette, .bits = 4})},
      {"palette8_lzw.tif", EncodeTiff(few, {.colour = TiffColour::kPalette, .compression = C::kLzw})},
  };
}

void WriteTiffCorpus(const fs::path& root) {
  Corpus corpus(root, "tiff_fuzzer");
  for (const auto& [name, tiff] : Tiffs()) corpus.Add(name, tiff);
  const Bytes base = EncodeTiff(TestPattern(9, 7, true), {.compression = TiffCompression::kLzw});
  corpus.AddDamaged("rgba8_lzw", base, {8.0 / base.size(), 0.3, 0.6, 0.9});
  Bytes wild_directory = base;
  PutU32Le(wild_directory, 4, 0xFFFFFFF0);
  corpus.Add("directory_offset_wild.tif", wild_directory);
  corpus.Add("header_only.tif", {'I', 'I', 42, 0, 8, 0, 0, 0});
  // Within the pixel limit, but 250 samples a pixel: one strip of 2 GB.
  corpus.Add("strip_of_2_gb.tif", EncodeTiffClaimingALargeStrip(16384, 256, 247));

  // What libtiff would read without an error, or allocate for without a
  // bound: the directory counted before libtiff reads it, the strips'
  // decoded bytes held to the file's size, a picture on its side read once,
  // libjpeg's warnings and an uncompressed strip short of its rows.
  corpus.Add("tags_over_one_array.tif", TiffWithTagsOverOneArray(20, 64));
  corpus.Add("tags_over_one_array_bigtiff.tif", TiffWithTagsOverOneArray(20, 64, true));
  corpus.Add("strips_over_one_row.tif", TiffOfManyStrips(3, 16, 4, HandTiff::kByte));
  corpus.Add("float_strips_of_the_same_bytes.tif",
             ZeroTiffBytes({.width = 8, .height = 8, .bits = 64, .sample_format = 3, .photometric = 2,
                            .samples_per_pixel = 6, .alpha = true, .rows_per_strip = 2, .shared = true}));
  corpus.Add("grey_alpha_on_its_side.tif",
             ZeroTiffBytes({.width = 9, .height = 7, .samples_per_pixel = 2, .alpha = true, .rows_per_strip = 3,
                            .orientation = 6}));
  corpus.Add("rgba8_on_its_side_tiled.tif", EncodeTiff(TestPattern(20, 18, true), {.tiled = true, .orientation = 7}));
  const Bytes jpeg = EncodeTiff(TestPattern(16, 16), {.colour = TiffColour::kRgb, .compression = TiffCompression::kJpeg,
                                                      .one_strip = true});
  corpus.Add("rgb8_jpeg.tif", jpeg);
  const uint32_t jpeg_strip = (jpeg[4] | jpeg[5] << 8 | jpeg[6] << 16 | uint32_t{jpeg[7]} << 24) - 8;
  corpus.Add("rgb8_jpeg_strip_cut.tif", WithTiffValue(jpeg, 279, jpeg_strip / 2));
  corpus.Add("rows_per_strip_past_2_31.tif",
             WithTiffValue(EncodeTiff(TestPattern(9, 7), {.colour = TiffColour::kRgb, .separate_planes = true,
                                                          .rows_per_strip = 2}),
                           278, 2147483649u));
}

void WriteDrawImageCorpus(const fs::path& root) {
  Corpus corpus(root, "draw_image_fuzzer");
  // The last two bytes choose the canvas: smaller, larger, one side only.
  const std::pair<uint8_t, uint8_t> sizes[] = {{3, 2}, {40, 30}, {8, 6}, {0, 63}};
  const Pictures pictures = {
      {"rgba8.png", Named(Pngs(), "rgba8.png")},
      {"rgba8_interlaced.png", Named(Pngs(), "rgba8_interlaced.png")},
      {"palette8_interlaced.png", Named(Pngs(), "palette8_interlaced.png")},
      {"420.jpg", Named(Jpegs(), "420.jpg")},
      {"transparent.gif", Named(Gifs(), "transparent.gif")},
      {"interlaced.gif", Named(Gifs(), "interlaced.gif")},
      {"32bit_alpha_v5.bmp", Named(Bmps(), "32bit_alpha_v5.bmp")},
      {"rle8.bmp", Named(Bmps(), "rle8.bmp")},
      {"rgba8.tif", Named(Tiffs(), "rgba8.tif")},
  };
  for (size_t i = 0; i < pictures.size(); ++i) {
    const auto [width, height] = sizes[i % std::size(sizes)];
    Bytes bytes = pictures[i].second;
    bytes.push_back(width);
    bytes.push_back(height);
    corpus.Add(pictures[i].first, bytes);
  }
}

void WriteLoadPictureCorpus(const fs::path& root) {
  Corpus corpus(root, "load_picture_fuzzer");
  for (const auto& [name, bmp] : Bmps()) corpus.Add(name, bmp);
  AddDamagedBmps(corpus);
  corpus.Add("few.gif", Named(Gifs(), "few.gif"));
  corpus.Add("444.jpg", Named(Jpegs(), "444.jpg"));
  corpus.Add("rgba8.png", Named(Pngs(), "rgba8.png"));
  corpus.Add("empty", {});
}

void WriteCommandLineCorpus(const fs::path& root) {
  Corpus corpus(root, "command_line_fuzzer");
  const std::pair<const char*, std::string> lines[] = {
      {"png_white", "/sport hockey /filePNG /data/logos/home.png /fileJPG  /back &H00FFFFFF&"},
      {"jpg_decimal", "/sport hockey /filePNG  /fileJPG /data/pics/away.jpg /back 255"},
      {"default_line", "c:\\zelmik /sport basketball /filePNG C:\\ZELMIK\\photos\\Kestrovia Wildcats1.png "
                       "/fileJPG C:\\ZELMIK\\photos\\kestrovia.jpg /back &H00FFFFFF&"},
      {"back_only", "/back &H000000FF&"},
      {"split_arguments", "/sport\0x\0/filePNG\0a.png\0/fileJPG\0/back\0" "255"s},
      {"octal", "/filePNG a.png /back &O777"},
      {"hex_16_bit", "/filePNG a.png /back &HFFFF"},
      {"exponent", "/filePNG a.png /back 1.5D+3"},
      {"spaces_in_number", "/filePNG a.png /back - 1 2 . 5 e 1"},
      {"too_large", "/filePNG a.png /back 1e400"},
      {"keywords_reversed", "/back 12 /fileJPG b.jpg /filePNG a.png"},
      {"keyword_at_end", "/sport x /filePNG"},
      {"not_utf8", "/filePNG \xff\xfe\x80.png /back &H"},
      {"empty", ""},
  };
  for (const auto& [name, line] : lines) corpus.Add(name, BytesOf(line));
}

// Icons and cursors: BMP entries of every depth, PNG entries, directories
// to choose from, and entries that lie, in the directory or inside.
Pictures Icons(uint16_t type) {
  const RgbaImage pattern = TestPattern(9, 7);
  const RgbaImage see_through = TestPattern(9, 7, true);
  const RgbaImage few = FewColours(9, 7, 12, true);
  const RgbaImage two = FewColours(9, 7, 2, true);
  IconEntry no_alpha = BmpIconEntry(see_through, {.bits = 32});
  for (size_t pixel = 0; pixel < 9 * 7; ++pixel) no_alpha.data[40 + 4 * pixel + 3] = 0;
  Pictures pictures = {
      {"1bit", EncodeIco({BmpIconEntry(two, {.bits = 1})}, type)},
      {"4bit", EncodeIco({BmpIconEntry(few, {.bits = 4})}, type)},
      {"8bit", EncodeIco({BmpIconEntry(few, {.bits = 8, .colours_used = 12})}, type)},
      {"16bit_565", EncodeIco({BmpIconEntry(see_through, {.bits = 16, .compression = BmpCompression::kBitfields,
                                                          .masks = {0xF800, 0x07E0, 0x001F, 0}})},
                              type)},
      {"24bit", EncodeIco({BmpIconEntry(see_through, {.bits = 24})}, type)},
      {"32bit", EncodeIco({BmpIconEntry(see_through, {.bits = 32})}, type)},
      {"32bit_no_alpha", EncodeIco({no_alpha}, type)},
      {"png", EncodeIco({PngIconEntry(see_through)}, type)},
      {"png_palette", EncodeIco({PngIconEntry(few, {.colour = PngColour::kPalette})}, type)},
      {"choice", EncodeIco({BmpIconEntry(FewColours(4, 4, 3), {.bits = 4}), PngIconEntry(see_through),
                            BmpIconEntry(pattern, {.bits = 32}), BmpIconEntry(pattern, {.bits = 8})},
                           type)},
  };
  const size_t entry = IconEntryStart(1);
  const Bytes base = Named(pictures, "24bit");
  auto changed = [&](const char* name, const std::function<void(Bytes&)>& change) {
    Bytes bytes = base;
    change(bytes);
    pictures.emplace_back(name, bytes);
  };
  changed("offset_in_directory", [](Bytes& b) { PutU32Le(b, 18, 10); });
  changed("offset_past_end", [](Bytes& b) { PutU32Le(b, 18, 0x7FFFFFF0); });
  changed("size_past_end", [](Bytes& b) { PutU32Le(b, 14, 0xFFFFFFF0); });
  changed("many_entries_declared", [](Bytes& b) { PutU16Le(b, 4, 0xFFFF); });
  changed("height_odd", [&](Bytes& b) { PutU32Le(b, entry + 8, 13); });
  changed("height_negative", [&](Bytes& b) { PutU32Le(b, entry + 8, 0xFFFFFFF2); });
  changed("huge_declared", [&](Bytes& b) {
    PutU32Le(b, entry + 4, 0x7FFFFFFF);
    PutU32Le(b, entry + 8, 0x7FFFFFFE);
  });
  changed("large_declared", [&](Bytes& b) {
    PutU32Le(b, entry + 4, 4000);
    PutU32Le(b, entry + 8, 8000);
  });
  changed("run_length", [&](Bytes& b) { PutU32Le(b, entry + 16, 1); });
  return pictures;
}

void WriteIconCorpus(const fs::path& root, const char* fuzzer, uint16_t type) {
  Corpus corpus(root, fuzzer);
  for (const auto& [name, icon] : Icons(type)) corpus.Add(name + (type == 1 ? ".ico" : ".cur"), icon);
  corpus.AddDamaged(type == 1 ? "png_cut.ico" : "png_cut.cur", Named(Icons(type), "png"), {0.05, 0.3, 0.9});
}

// Netpbm's, QOI and TGA: every variant the makers write, damaged copies,
// and headers that declare more than the file holds.
void WriteSimpleFormatsCorpora(const fs::path& root) {
  const RgbaImage pattern = TestPattern(9, 7, true);
  const RgbaImage few = FewColours(9, 7, 12, true);

  Corpus pnm(root, "pnm_fuzzer");
  pnm.AddDamaged("raw.ppm", EncodePnm(pattern));
  pnm.Add("raw16.ppm", EncodePnm(pattern, {.maxval = 65535}));
  pnm.Add("plain.ppm", EncodePnm(pattern, {.type = 3, .comment = "a comment"}));
  pnm.Add("plain.pgm", EncodePnm(pattern, {.type = 2, .maxval = 1000}));
  pnm.Add("raw4.pgm", EncodePnm(pattern, {.type = 5, .maxval = 15}));
  pnm.Add("plain.pbm", EncodePnm(pattern, {.type = 1}));
  pnm.AddDamaged("raw.pbm", EncodePnm(pattern, {.type = 4}));
  pnm.Add("sample_above_maxval.pgm", BytesOf("P2 2 1 10\n3 11\n"));
  pnm.Add("huge_plain.pbm", BytesOf("P1 16000 16000\n0101"));

  Corpus pam(root, "pam_fuzzer");
  pam.AddDamaged("rgba.pam", EncodePnm(pattern, {.type = 7}));
  pam.Add("rgba16.pam", EncodePnm(pattern, {.type = 7, .maxval = 65535}));
  pam.Add("grey_alpha4.pam", EncodePnm(pattern, {.type = 7, .maxval = 15, .tuple_type = "GRAYSCALE_ALPHA"}));
  pam.Add("bw.pam", EncodePnm(pattern, {.type = 7, .maxval = 1, .tuple_type = "BLACKANDWHITE"}));
  pam.Add("rgb_no_type.pam", EncodePnm(pattern, {.type = 7, .tuple_type = "", .depth = 3}));

  Corpus qoi(root, "qoi_fuzzer");
  qoi.AddDamaged("rgba.qoi", EncodeQoi(pattern));
  qoi.Add("rgb.qoi", EncodeQoi(pattern, 3, 1));
  qoi.Add("few.qoi", EncodeQoi(FewColours(70, 5, 3, true)));
  qoi.Add("run_past_end.qoi", QoiOfCodes(2, 1, {0xC0 | 5}));
  Bytes huge_qoi = EncodeQoi(pattern);
  PutU32Be(huge_qoi, 4, 16000);
  PutU32Be(huge_qoi, 8, 16000);
  qoi.Add("huge.qoi", huge_qoi);

  Corpus tga(root, "tga_fuzzer");
  using K = TgaKind;
  const std::pair<const char*, TgaOptions> tgas[] = {
      {"32.tga", {}},
      {"32_rle.tga", {.run_length = true}},
      {"32_rle_top_down_right_to_left.tga", {.run_length = true, .top_down = true, .right_to_left = true}},
      {"24.tga", {.bits = 24, .id = "an ID"}},
      {"16_rle.tga", {.bits = 16, .run_length = true}},
      {"15.tga", {.bits = 15}},
      {"grey_rle.tga", {.kind = K::kGrey, .run_length = true}},
      {"mapped24.tga", {.kind = K::kColourMapped, .map_first = 3}},
      {"mapped16_rle.tga", {.kind = K::kColourMapped, .map_bits = 16, .run_length = true}},
      {"mapped32.tga", {.kind = K::kColourMapped, .map_bits = 32}},
      {"32_extension.tga", {.attributes_type = 0}},
  };
  for (const auto& [name, options] : tgas) tga.Add(name, EncodeTga(options.kind == K::kTrueColour ? pattern : few, options));
  tga.AddDamaged("32_rle", EncodeTga(few, {.run_length = true}));
  tga.AddDamaged("mapped24_rle", EncodeTga(few, {.kind = K::kColourMapped, .run_length = true}));
  Bytes huge_tga = EncodeTga(few, {.run_length = true});
  PutU16Le(huge_tga, 12, 16000);
  PutU16Le(huge_tga, 14, 16000);
  tga.Add("huge_rle.tga", huge_tga);
}

// WebP: lossy, lossy with alpha, lossless, and an animation whose first
// frame sits inside its canvas.
void WriteWebpCorpus(const fs::path& root) {
  Corpus corpus(root, "webp_fuzzer");
  const RgbaImage image = TestPattern(24, 16, true);
  corpus.AddDamaged("lossy.webp", EncodeWebp(TestPattern(24, 16)));
  corpus.AddDamaged("lossy_alpha.webp", EncodeWebp(image));
  corpus.AddDamaged("lossless.webp", EncodeWebp(image, {.lossless = true}));
  const Bytes frame = EncodeWebp(FewColours(8, 6, 5, true), {.lossless = true});
  corpus.AddDamaged("animation.webp", WebpAnimation({{.still = frame, .left = 4, .top = 2},
                                                     {.still = EncodeWebp(TestPattern(24, 16))}},
                                                    {.canvas_width = 24, .canvas_height = 16}));
}

// JPEG 2000: JP2 files and bare codestreams of each colour kind and depth,
// tiled, lossy in layers.
void WriteJpeg2000Corpus(const fs::path& root) {
  Corpus corpus(root, "jpeg2000_fuzzer");
  const RgbaImage image = TestPattern(24, 16, true);
  corpus.AddDamaged("grey.jp2", EncodeJpeg2000(image, {.colour = Jpeg2000Colour::kGrey}));
  corpus.AddDamaged("grey_alpha_4bit.jp2", EncodeJpeg2000(image, {.colour = Jpeg2000Colour::kGreyAlpha, .bits = 4}));
  corpus.AddDamaged("rgb_12bit.jp2", EncodeJpeg2000(image, {.colour = Jpeg2000Colour::kRgb, .bits = 12}));
  corpus.AddDamaged("rgba.j2k", EncodeJpeg2000(image, {.colour = Jpeg2000Colour::kRgba, .codestream = true}));
  corpus.AddDamaged("signed.j2k", EncodeJpeg2000(image, {.codestream = true, .is_signed = true}));
  corpus.AddDamaged("tiled.jp2", EncodeJpeg2000(TestPattern(40, 40), {.tile = 16}));
  corpus.AddDamaged("lossy_layers.jp2",
                    EncodeJpeg2000(image, {.colour = Jpeg2000Colour::kRgba, .lossy = true, .layers = 3}));
}

// AVIFs by libavif with aom: small pictures of each depth and chroma
// sampling, alpha straight and premultiplied, rotated and mirrored, a grid
// and a sequence, and one cut short and damaged.
void WriteAvifCorpus(const fs::path& root) {
  Corpus corpus(root, "avif_fuzzer");
  if (!CanEncodeAvif()) throw std::runtime_error("this libavif cannot write AVIF");
  const RgbaImage pattern = TestPattern(16, 12), see_through = TestPattern(16, 12, true);
  corpus.AddDamaged("yuv420.avif", EncodeAvif(pattern, {.chroma = AvifChroma::k420, .quantizer = 30}));
  corpus.Add("lossless.avif", EncodeAvif(pattern));
  corpus.Add("yuv422_10bit_limited.avif",
             EncodeAvif(pattern, {.depth = 10, .chroma = AvifChroma::k422, .quantizer = 30, .limited_range = true}));
  corpus.Add("grey_12bit.avif", EncodeAvif(pattern, {.depth = 12, .chroma = AvifChroma::k400, .quantizer = 30}));
  corpus.Add("alpha.avif", EncodeAvif(see_through, {.chroma = AvifChroma::k420, .quantizer = 30}));
  corpus.Add("premultiplied.avif", EncodeAvif(see_through, {.quantizer = 30, .premultiplied = true}));
  corpus.Add("turned_mirrored.avif", EncodeAvif(pattern, {.quantizer = 30, .rotation = 3, .mirror = 1}));
  corpus.Add("grid.avif", EncodeAvif(TestPattern(128, 64, true), {.chroma = AvifChroma::k420, .quantizer = 50,
                                                                    .grid_columns = 2}));
  corpus.Add("sequence.avif", EncodeAvif(pattern, {.quantizer = 40, .later_frames = {see_through}}));
}

}  // namespace
}  // namespace pic2bmp::test

int main(int argc, char** argv) {
  using namespace pic2bmp::test;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus <folder>\n");
    return 64;
  }
  try {
    const std::filesystem::path root = argv[1];
    WritePngCorpus(root);
    WriteJpegCorpus(root);
    WriteGifCorpus(root);
    WriteBmpCorpus(root);
    WriteTiffCorpus(root);
    WriteDrawImageCorpus(root);
    WriteLoadPictureCorpus(root);
    WriteCommandLineCorpus(root);
    WriteIconCorpus(root, "ico_fuzzer", 1);
    WriteIconCorpus(root, "cur_fuzzer", 2);
    WriteSimpleFormatsCorpora(root);
    WriteWebpCorpus(root);
    WriteJpeg2000Corpus(root);
    WriteAvifCorpus(root);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_corpus: %s\n", error.what());
    return 1;
  }
  return 0;
}
