// Small files that would cost a naive decoder minutes or gigabytes: each run
// must end promptly, bounded in memory and killed if it takes more than a
// generous time, with a bitmap when the picture is sound and the loader's
// error when the file asks for more than is allowed.
#include <gtest/gtest.h>

#include <algorithm>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bmp_file.h"
#include "support/bounded_run.h"
#include "support/byte_order.h"
#include "support/encode_avif.h"
#include "support/encode_bmp.h"
#include "support/encode_gif.h"
#include "support/encode_ico.h"
#include "support/encode_heic.h"
#include "support/encode_jpeg.h"
#include "support/encode_jxl.h"
#include "support/encode_png.h"
#include "support/encode_tiff.h"
#include "support/encode_webp.h"
#include "support/encode_jpeg2000.h"
#include "support/plain_tiff.h"
#include "support/progressive_jpeg.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Deflate bits go into bytes from the lowest bit up.
class DeflateBits {
 public:
  void Put(uint32_t bits, unsigned count) {
    for (unsigned i = 0; i < count; ++i) PutBit((bits >> i) & 1);
  }
  // Huffman codes are sent from their highest bit down.
  void PutCode(uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) PutBit((code >> i) & 1);
  }
  Bytes Take() {
    if (used_) bytes_.push_back(byte_);
    return std::move(bytes_);
  }

 private:
  void PutBit(unsigned bit) {
    byte_ = static_cast<uint8_t>(byte_ | bit << used_);
    if (++used_ == 8) {
      bytes_.push_back(byte_);
      byte_ = 0;
      used_ = 0;
    }
  }
  Bytes bytes_;
  uint8_t byte_ = 0;
  unsigned used_ = 0;
};

// A zlib stream of one zero byte and then `matches` copies of the longest
// match, 258 zeros each, in 13 bits apiece: it inflates 160 times over.
Bytes ZerosBomb(uint64_t matches) {
  DeflateBits bits;
  bits.Put(1, 1);             // the final block
  bits.Put(1, 2);             // fixed codes
  bits.PutCode(0x30, 8);      // literal 0
  for (uint64_t i = 0; i < matches; ++i) {
    bits.PutCode(0xC5, 8);    // length 258
    bits.PutCode(0, 5);       // distance 1
  }
  bits.PutCode(0, 7);         // end of block
  Bytes stream = {0x78, 0x01};
  const Bytes deflated = bits.Take();
  stream.insert(stream.end(), deflated.begin(), deflated.end());
  // Adler-32 of zeros: the sum of ones.
  const uint32_t adler = static_cast<uint32_t>((1 + matches * 258) % 65521) << 16 | 1;
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(adler >> shift));
  return stream;
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A sound picture with `extra` chunks before its image data.
Bytes PngWith(const std::vector<PngChunk>& extra) {
  return WithPngChunksBefore(EncodePng(TestPattern(16, 16)), "IDAT", extra);
}

Bytes CompressedChunk(const std::string& keyword, const std::string& before_data, uint64_t matches) {
  Bytes data = BytesOf(keyword);
  data.push_back(0);
  const Bytes header = BytesOf(before_data);
  data.insert(data.end(), header.begin(), header.end());
  const Bytes bomb = ZerosBomb(matches);
  data.insert(data.end(), bomb.begin(), bomb.end());
  return data;
}

// An arithmetic-coded JPEG of `width` x `height` whose scan holds no data:
// its end marker follows the scan's header.
Bytes ArithmeticJpegWithoutData(uint16_t width, uint16_t height) {
  Bytes jpeg = EncodeJpeg(TestPattern(16, 16), {.arithmetic = true});
  for (size_t i = 2; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF) continue;
    if (jpeg[i + 1] == 0xC9) {  // the frame header: its length, precision, height and width
      PutBe(jpeg, i + 5, height, 2);
      PutBe(jpeg, i + 7, width, 2);
    } else if (jpeg[i + 1] == 0xDA) {
      jpeg.resize(i + 2 + (size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]));
      jpeg.insert(jpeg.end(), {0xFF, 0xD9});
      return jpeg;
    }
  }
  throw std::logic_error("no scan");
}

// A TGA of `width` x `height` stored bottom-up in runs of one colour, 128
// pixels each (a packet may run on into the next row): its rows arrive
// bottom first.
Bytes RunLengthTga(uint32_t width, uint32_t height) {
  Bytes tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  AppendLe(tga, width, 2);
  AppendLe(tga, height, 2);
  tga.insert(tga.end(), {32, 8});
  for (uint64_t left = uint64_t{width} * height; left > 0;) {
    const uint64_t run = std::min<uint64_t>(left, 128);
    tga.insert(tga.end(), {static_cast<uint8_t>(0x80 | (run - 1)), 9, 9, 9, 255});
    left -= run;
  }
  return tga;
}

// A QOI of `width` x `height` in one colour: runs of 62 pixels a byte.
Bytes RunLengthQoi(uint32_t width, uint32_t height) {
  Bytes qoi = {'q', 'o', 'i', 'f'};
  AppendBe(qoi, width, 4);
  AppendBe(qoi, height, 4);
  qoi.insert(qoi.end(), {4, 0});
  for (uint64_t left = uint64_t{width} * height; left > 0;) {
    const uint64_t run = std::min<uint64_t>(left, 62);
    qoi.push_back(static_cast<uint8_t>(0xC0 | (run - 1)));
    left -= run;
  }
  qoi.insert(qoi.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return qoi;
}

// An AVIF whose ispe properties that say `width` x `height` say otherwise.
Bytes AvifResized(Bytes avif, uint32_t width, uint32_t height, uint32_t new_width, uint32_t new_height) {
  const uint8_t ispe[] = {'i', 's', 'p', 'e'};
  for (auto at = avif.begin(); (at = std::search(at, avif.end(), ispe, ispe + 4)) != avif.end(); ++at) {
    const size_t place = static_cast<size_t>(at - avif.begin()) + 8;
    const auto get = [&](size_t from) {
      return uint32_t{avif[from]} << 24 | avif[from + 1] << 16 | avif[from + 2] << 8 | avif[from + 3];
    };
    if (get(place) == width && get(place + 4) == height) {
      PutBe(avif, place, new_width, 4);
      PutBe(avif, place + 4, new_height, 4);
    }
  }
  return avif;
}

// A grid of one column of two 64 x 64 cells that says it makes a picture of
// 1 x 65, the least they may: 8192 pixels decoded for 65.
Bytes AvifGridOfCellsFarLargerThanItself() {
  Bytes grid = AvifResized(EncodeAvif(TestPattern(64, 128), {.grid_rows = 2}), 64, 128, 1, 65);
  // The grid's own description: version, flags, rows - 1, columns - 1,
  // width, height.
  const uint8_t description[] = {0, 0, 1, 0, 0, 64, 0, 128};
  const auto at = std::search(grid.begin(), grid.end(), description, description + 8);
  if (at == grid.end()) throw std::logic_error("no grid");
  PutBe(grid, static_cast<size_t>(at - grid.begin()) + 4, 1, 2);
  PutBe(grid, static_cast<size_t>(at - grid.begin()) + 6, 65, 2);
  return grid;
}

struct Bomb {
  std::string name;
  Bytes bytes;
  // The start of the error line on the PNG route; empty when it converts.
  std::string refusal;
};

// An icon of the most entries a directory holds, all of them one small
// bitmap.
Bytes IconOfOneSharedEntry() {
  const uint32_t count = 65535;
  Bytes icon = EncodeIco(std::vector<IconEntry>(count, BmpIconEntry(FewColours(8, 8, 3), {.bits = 4})));
  const size_t first = IconEntryStart(count);
  for (uint32_t i = 0; i < count; ++i) PutLe(icon, 6 + 16 * i + 12, static_cast<uint32_t>(first), 4);
  icon.resize(first + (icon.size() - first) / count);
  return icon;
}

std::vector<Bomb> Bombs() {
  std::vector<PngChunk> texts;
  for (int i = 0; i < 100000; ++i) texts.push_back({"tEXt", BytesOf("Comment" + std::string(1, '\0') + "x")});
  // Unknown ancillary chunks are passed over, however many.
  const std::vector<PngChunk> unknown(300000, PngChunk{"prVt", BytesOf("x")});
  // 100 MiB of text, or of colour profile, in 650 KB.
  constexpr uint64_t kMatches = 400000;
  std::vector<GifFrame> frames(5000, GifFrame{.image = FewColours(8, 8, 4)});
  // Under AddressSanitizer the run is limited per allocation, not in its
  // address space, so the largest pictures below would prove nothing there
  // and cost minutes: a tenth of each side takes them through the same
  // paths.
  const uint32_t side = BoundedRun({}).address_space_limit ? 1 : 10;
  const uint32_t width = 7000 / side, height = 6000 / side;
  frames.front().image = FewColours(8, 8, 3);
  const Bytes small_webp = EncodeWebp(FewColours(8, 8, 3), {.lossless = true});
  const Bytes many_webp_frames = WebpAnimation(std::vector<WebpFrame>(10000, WebpFrame{.still = small_webp}),
                                               {.canvas_width = 8, .canvas_height = 8});
  Bytes jpeg2000_layers = EncodeJpeg2000(TestPattern(64, 64), {.codestream = true});
  Bytes jpeg2000_huge = jpeg2000_layers;
  for (size_t at = 0; at + 30 < jpeg2000_layers.size(); ++at) {
    if (jpeg2000_layers[at] == 0xFF && jpeg2000_layers[at + 1] == 0x52) PutBe(jpeg2000_layers, at + 6, 65535, 2);
    if (jpeg2000_huge[at] == 0xFF && jpeg2000_huge[at + 1] == 0x51) {  // SIZ: the image and its one tile
      for (const size_t field : {6, 10, 22, 26}) PutBe(jpeg2000_huge, at + field, 16000, 4);
    }
  }
  std::vector<Bomb> bombs = {
      // The PNG decoder keeps no text or profile: these are passed over.
      {"PNG with 100000 text chunks", PngWith(texts), ""},
      {"PNG with 300000 unknown chunks", PngWith(unknown), ""},
      {"PNG with a compressed text of 100 MiB",
       PngWith({{"zTXt", CompressedChunk("Comment", std::string(1, '\0'), kMatches)}}), ""},
      {"PNG with an international text of 100 MiB",
       PngWith({{"iTXt", CompressedChunk("Comment", std::string("\1\0\0\0", 4), kMatches)}}), ""},
      {"PNG with a colour profile of 100 MiB",
       PngWith({{"iCCP", CompressedChunk("profile", std::string(1, '\0'), kMatches)}}), ""},
      {"GIF with 5000 frames", EncodeGif(frames), ""},
      {"GIF with the largest screen",
       EncodeGif({{.image = FewColours(8, 8, 3)}}, {.screen_width = 65535, .screen_height = 65535}), "GIF refused"},
      {"progressive JPEG with 2647 scans", EncodeManyScanJpeg(2048, 2048, 63), "JPEG refused"},
      {"progressive JPEG with 85 scans", EncodeManyScanJpeg(2048, 2048, 2), ""},
      // Whose coefficients need more than the working memory allowed.
      {"progressive JPEG of 6800 x 6800", EncodeManyScanJpeg(6800, 6800, 1), "JPEG refused"},
      // And whose bitmap (403 MB) is more than the run has: refused from
      // its header, before the bitmap is made.
      {"progressive JPEG of 12000 x 11200", EncodeManyScanJpeg(12000, 11200, 1), "JPEG refused"},
      // 99 scans, each a pass over 44 M pixels.
      {"grey JPEG with 99 scans", EncodeManyScanJpeg(6600, 6600, 7, 1), "JPEG refused"},
      // Pictures a decoder could hold whole a second time: at 7000 x 6000
      // the bitmap (126 MB) fits in the memory the run has, the bitmap and
      // the picture decoded beside it (168 MB more) would not.
      {"RLE BMP holding only an end-of-bitmap code",
       AssembleBmp(width, height, {.bits = 8, .compression = BmpCompression::kRle8}, {{9, 9, 9, 255}}, {0, 1}), ""},
      {"interlaced PNG",
       EncodePng(RgbaImage(width, height), {.colour = PngColour::kGrey, .bit_depth = 1, .interlaced = true}), ""},
      {"blank CCITT G4 TIFF", EncodeBlankFaxTiff(width, height), ""},
      {"run-length TGA stored bottom-up", RunLengthTga(width, height), ""},
      // 250 samples a pixel: its one strip would take 2 GB.
      {"TIFF of 1 KB whose strip claims 2 GB", EncodeTiffClaimingALargeStrip(16384, 256, 247), "TIFF refused"},
      // A header of 200 bytes declaring 16384 x 16384, arithmetic-coded
      // with no data: refused as it opens, before its bitmap (768 MiB) is
      // made. One as small in one colour, whose data ends in its first row,
      // is sound and drawn whole.
      {"arithmetic JPEG of 16384 x 16384 holding no data", ArithmeticJpegWithoutData(16384, 16384), "JPEG corrupt"},
      {"arithmetic JPEG in one colour", EncodeJpeg(RgbaImage(width, height), {.arithmetic = true}), ""},
      // Directories libtiff would take gigabytes for: tags that all share
      // the same 4 MB, 16 M strips over one row.
      {"TIFF whose 1000 tags are the same 4 MB", TiffWithTagsOverOneArray(1000, 4000000), "TIFF refused"},
      {"TIFF of 2^24 strips over one row", TiffOfManyStrips(1, 1 << 23, 2, HandTiff::kByte), "TIFF refused"},
      // Strips that all share one deflate run: gigabytes of samples to
      // decode from kilobytes.
      {"TIFF of 4096 floating-point samples a pixel in strips of the same bytes",
       ZeroTiffBytes({.width = 1024, .height = 256, .bits = 64, .sample_format = 3, .samples_per_pixel = 4096,
                      .shared = true}),
       "TIFF refused"},
      {"TIFF of 16384 x 16384 floating-point RGBA in strips of the same bytes",
       ZeroTiffBytes({.width = 16384, .height = 16384, .bits = 64, .sample_format = 3, .photometric = 2,
                      .samples_per_pixel = 4, .alpha = true, .rows_per_strip = 64, .shared = true}),
       "TIFF refused"},
      // Only the entry chosen is decoded, and a PNG entry as a PNG file is.
      {"ICO of 65535 entries sharing one bitmap", IconOfOneSharedEntry(), ""},
      {"ICO whose PNG entry is an interlaced picture",
       EncodeIco({PngIconEntry(RgbaImage(width, height),
                               {.colour = PngColour::kGrey, .bit_depth = 1, .interlaced = true})}),
       ""},
      // Only an animation's first frame is decoded, however many follow;
      // a canvas of 16384 x 16384 would take libwebp 2 GiB for its two.
      {"WebP animation of 10000 frames", many_webp_frames, ""},
      {"WebP animation of one small frame on a canvas of 16384 x 16384",
       WebpAnimation({{.still = EncodeWebp(FewColours(8, 8, 3))}}, {.canvas_width = 16384, .canvas_height = 16384}),
       "WebP refused"},
      // Packets of 65535 layers in each resolution: refused from the main
      // header, as is a header declaring 16000 x 16000 pixels in one tile,
      // which OpenJPEG would hold as 3 GB of samples.
      {"JPEG 2000 of 65535 layers", jpeg2000_layers, "JPEG 2000 refused"},
      {"JPEG 2000 declaring 16000 x 16000 pixels", jpeg2000_huge, "JPEG 2000 refused"},
      // AVIFs whose header says less than their data holds, or asks for
      // more than the working memory: refused before dav1d decodes a frame
      // larger than the header says, and before it decodes cells that the
      // picture crops away. A grid of 256 cells is sound.
      {"AVIF of 1 KB declaring 16384 x 16384", AvifResized(EncodeAvif(TestPattern(64, 64)), 64, 64, 16384, 16384),
       "AVIF refused"},
      {"AVIF whose 8 x 8 header hides a frame of 2048 x 2048",
       AvifResized(EncodeAvif(RgbaImage(2048, 2048), {.quantizer = 63}), 2048, 2048, 8, 8), "AVIF corrupt"},
      {"AVIF grid whose cells are far larger than it", AvifGridOfCellsFarLargerThanItself(), "AVIF refused"},
      {"AVIF grid of 256 cells",
       EncodeAvif(TestPattern(1024, 1024), {.chroma = AvifChroma::k420, .quantizer = 63, .grid_columns = 16,
                                            .grid_rows = 16}),
       ""},
      // libheif hands every picture of an image's data to libde265, which
      // decodes each: 5000 pictures of 256 x 256 in 5 MB.
      {"HEIC whose one image holds 5000 pictures",
       HeicWithRepeatedData(EncodeHeic(FewColours(256, 256, 4), {.alpha = false}), 5000), "HEIC refused"},
      // A grid of one 64 x 64 tile whose data claims a canvas of 4 GB.
      {"HEIC grid of one tile on a canvas of 30000 x 30000",
       HeicWithGridCanvas(EncodeHeic(FewColours(6, 5, 4), {.alpha = false}), 30000, 30000), "HEIC refused"},
  };
  // JPEG XL: a size header alone, written by hand; where cjxl runs, a picture
  // of one colour in a kilobyte, one with alpha whose lossy decoding takes
  // the most memory of any kind, and a first frame drawn from 300 layers.
  bombs.push_back({"JPEG XL header of 16384 x 16384", JxlHeader(16384, 16384), "JPEG XL refused"});
  if (JxlToolsAvailable()) {
    std::vector<GifFrame> layers(300, GifFrame{.image = FewColours(256, 256, 3)});
    bombs.insert(bombs.end(), {
        {"JPEG XL of one colour",
         EncodeJxl(EncodePng(MakeImage(width / 2, height / 2, [](uint32_t, uint32_t) { return Rgba{40, 90, 200, 255}; }),
                             {.colour = PngColour::kRgb}),
                   ".png", {"-d", "0"}),
         ""},
        {"lossy JPEG XL with alpha", EncodeJxl(TestPattern(2048 / side, 2048 / side, true), {"-d", "1"}), ""},
        {"JPEG XL of 300 layers", EncodeJxl(EncodeGif(layers), ".gif", {"-d", "0"}), "JPEG XL refused"},
    });
  }
  return bombs;
}

TEST(WorkBombTest, EachEndsPromptlyWithABitmapOrTheLoadersError) {
  TempDir scratch;
  int n = 0;
  for (const Bomb& bomb : Bombs()) {
    SCOPED_TRACE(bomb.name);
    const fs::path folder = scratch / std::to_string(n++);
    fs::create_directory(folder);
    const std::string path = (folder / "picture.png").string();
    WriteFile(path, bomb.bytes);
    const ProgramResult result = RunProgram(
        Pic2bmpExecutable(), {PngRouteLine(path)}, BoundedRun(folder));
    ASSERT_FALSE(result.timed_out);
    if (bomb.refusal.empty()) {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(ParseBmp24(ReadFile(folder / "tmpPic.bmp")));
    } else {
      EXPECT_EQ(result.status, 1);
      const std::string start = "pic2bmp: error 999: Error loading picture " + path + " (" + bomb.refusal;
      EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
      EXPECT_FALSE(fs::exists(folder / "tmpPic.bmp"));
    }
  }
}

// Pictures a pixel or two high and hundreds of millions of pixels wide, in a
// kilobyte: beside the bitmap (768 MiB) nothing as wide as a row may be made
// that the working memory does not allow, neither by the decoder nor under
// the picture for the background. The run is held to the bitmap, the
// working memory and the program's own needs; AddressSanitizer, whose shadow
// memory rules out an address-space limit, would not let the bitmap be made.
TEST(WorkBombTest, AWidePictureTakesNoMoreThanItsBitmapAndTheWorkingMemory) {
  if (!BoundedRun({}).address_space_limit) {
    GTEST_SKIP() << "AddressSanitizer's shadow memory rules out an address-space limit";
  }
  constexpr uint32_t kWide = uint32_t{1} << 28;
  const BmpOptions rle8{.bits = 8, .compression = BmpCompression::kRle8};
  const std::vector<Rgba> palette = {{9, 9, 9, 255}};
  struct Wide {
    std::string name;
    Bytes bytes;
    uint32_t width, height;
    std::string refusal;  // the start of the error line's reason
  };
  const Wide pictures[] = {
      {"RLE BMP of 2^28 x 1", AssembleBmp(kWide, 1, rle8, palette, {5, 0, 0, 1}), kWide, 1, "BMP refused"},
      {"RLE BMP of 2^27 x 2", AssembleBmp(kWide / 2, 2, rle8, palette, {5, 0, 0, 0, 5, 0, 0, 1}), kWide / 2, 2,
       "BMP refused"},
      // Its strip claims 1.5 GiB.
      {"TIFF of 2^28 x 1", EncodeTiffClaimingALargeStrip(kWide, 1, 0), kWide, 1, "TIFF refused"},
      // In runs: 4 MB.
      {"QOI of 2^28 x 1", RunLengthQoi(kWide, 1), kWide, 1, "QOI refused"},
  };
  TempDir scratch;
  int n = 0;
  for (const Wide& picture : pictures) {
    SCOPED_TRACE(picture.name);
    const fs::path folder = scratch / std::to_string(n++);
    fs::create_directory(folder);
    const std::string path = (folder / "picture.png").string();
    WriteFile(path, picture.bytes);
    ProgramOptions options = BoundedRun(folder);
    const uint64_t bitmap = (uint64_t{picture.width} * 3 + 3) / 4 * 4 * picture.height;
    options.address_space_limit = bitmap + (uint64_t{256 + 150} << 20);
    const ProgramResult result = RunProgram(Pic2bmpExecutable(), {PngRouteLine(path)}, options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    const std::string start = "pic2bmp: error 999: Error loading picture " + path + " (" + picture.refusal;
    EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
  }
}

// A TIFF stored on its side, with alpha, in strips that leave the working
// memory room for a row or two beside them: drawn in one pass over its
// strips, not one pass for each band of upright rows that fits beside a
// strip, within its bitmap and the working memory.
TEST(WorkBombTest, ATiffStoredOnItsSideIsReadOnce) {
  if (!BoundedRun({}).address_space_limit) {
    GTEST_SKIP() << "AddressSanitizer's shadow memory rules out an address-space limit";
  }
  // Stored 16384 wide and 8192 high, in strips of 255 MiB.
  const uint32_t width = 8192, height = 16384;
  TempDir scratch;
  const std::string path = (scratch / "picture.png").string();
  WriteFile(path, ZeroTiffBytes({.width = height, .height = width, .samples_per_pixel = 2, .alpha = true,
                                 .rows_per_strip = 8155, .orientation = 6}));
  ProgramOptions options = BoundedRun(scratch.path());
  options.address_space_limit = uint64_t{width} * 3 * height + (uint64_t{256 + 150} << 20);
  const ProgramResult result = RunProgram(Pic2bmpExecutable(), {PngRouteLine(path, "255")}, options);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 0) << result.err;
  const auto bitmap = ParseBmp24(ReadFile(scratch / "tmpPic.bmp"));
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->width, static_cast<int32_t>(width));
  EXPECT_EQ(bitmap->height, static_cast<int32_t>(height));
  // Clear all over: the background, red.
  const uint8_t* corner = bitmap->at(static_cast<int32_t>(width) - 1, static_cast<int32_t>(height) - 1);
  EXPECT_EQ(std::vector<uint8_t>(corner, corner + 3), (std::vector<uint8_t>{255, 0, 0}));
}

// The general loader reads JPEGs with the same decoder and the same bound.
TEST(WorkBombTest, TheJpgRouteStopsAtTheSameScan) {
  TempDir scratch;
  const std::string path = (scratch / "picture.jpg").string();
  WriteFile(path, EncodeManyScanJpeg(2048, 2048, 63));
  const ProgramResult result = RunProgram(
      Pic2bmpExecutable(), {JpgRouteLine(path, "255")}, BoundedRun(scratch.path()));
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("pic2bmp: error 481: Invalid picture: " + path + " (JPEG refused", 0), 0u) << result.err;
}

}  // namespace
}  // namespace pic2bmp::test
