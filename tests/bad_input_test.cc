// Pictures that cannot be read, given to the program as a calling program
// gives them: whatever is wrong, the run ends at once with the loader's error
// on one line of standard error and a failing status, within bounded memory,
// and the folder is left as it was: no new bitmap, and an old tmpPic.bmp
// byte for byte the same.
#include <gtest/gtest.h>
#include <limits.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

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
#include "support/encode_pnm.h"
#include "support/encode_qoi.h"
#include "support/encode_tga.h"
#include "support/encode_tiff.h"
#include "support/encode_webp.h"
#include "support/encode_jpeg2000.h"
#include "support/plain_gif.h"
#include "support/plain_tiff.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct BrokenFile {
  std::string name;
  Bytes bytes;
  // Part of the reason the error gives, where it matters which check
  // refused the file: a size must be refused from the header, before any
  // memory is taken for the picture.
  std::string reason = {};
};

Bytes Cut(const Bytes& bytes, size_t length) { return Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length)); }

Bytes Changed(Bytes bytes, const std::function<void(Bytes&)>& change) {
  change(bytes);
  return bytes;
}

// `count` bytes from `at` turned into others.
Bytes Scrambled(const Bytes& bytes, size_t at, size_t count) {
  return Changed(bytes, [&](Bytes& b) {
    for (size_t i = at; i < at + count; ++i) b[i] ^= 0x5A;
  });
}


size_t Find(const Bytes& bytes, std::initializer_list<uint8_t> pattern) {
  const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  if (at == bytes.end()) throw std::logic_error("pattern not found");
  return static_cast<size_t>(at - bytes.begin());
}

size_t FindLast(const Bytes& bytes, std::initializer_list<uint8_t> pattern) {
  const auto at = std::find_end(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  if (at == bytes.end()) throw std::logic_error("pattern not found");
  return static_cast<size_t>(at - bytes.begin());
}

// A TIFF with the values of tags in its directory replaced: `values` maps a
// tag to its new value.
Bytes TiffWithTags(Bytes tiff, const std::map<unsigned, uint32_t>& values) {
  const size_t directory = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | size_t{tiff[7]} << 24;
  const size_t entries = tiff[directory] | tiff[directory + 1] << 8;
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + 12 * i;
    const auto value = values.find(tiff[entry] | tiff[entry + 1] << 8);
    const int size = tiff[entry + 2] == 3 ? 2 : 4;  // SHORT or LONG
    if (value != values.end()) PutLe(tiff, entry + 8, value->second, size);
  }
  return tiff;
}
constexpr unsigned kTiffWidth = 256, kTiffHeight = 257, kTiffRowsPerStrip = 278, kTiffStripBytes = 279;

std::vector<BrokenFile> BrokenFiles() {
  std::minstd_rand random(8);
  Bytes garbage(3000);
  for (auto& byte : garbage) byte = static_cast<uint8_t>(random());
  const std::string text = "This is not a picture.\nIt is a text file, which a caller may well name by mistake.\n";

  const RgbaImage pattern = TestPattern(24, 16, true);
  const Bytes png = EncodePng(pattern);
  const Bytes jpeg = EncodeJpeg(pattern, {.subsampling = JpegSubsampling::k420});
  const Bytes progressive = EncodeJpeg(pattern, {.progressive = true});
  const Bytes gif = EncodeGif(FewColours(24, 16, 6));
  const Bytes bmp = EncodeBmp(pattern);
  const Bytes rle = EncodeBmp(FewColours(24, 16, 6), {.bits = 8, .compression = BmpCompression::kRle8});
  const Bytes tiff = EncodeTiff(pattern, {.compression = TiffCompression::kLzw});

  // Where each format's pixel data starts.
  const size_t idat = Find(png, {'I', 'D', 'A', 'T'}) + 4;
  const size_t scan = Find(jpeg, {0xFF, 0xDA}) + 14;  // past the scan header of 3 components
  const size_t gif_frame = 13 + (3u << ((gif[10] & 7) + 1));  // after the screen and its colour table
  const size_t gif_image = gif_frame + 11;  // past the frame's descriptor and its code size
  const size_t bmp_pixels = 54;
  const size_t tiff_strip = 8;

  std::vector<BrokenFile> files = {
      {"empty", {}},
      {"garbage", garbage},
      {"text", Bytes(text.begin(), text.end())},
      {"PNG signature alone", Cut(png, 8)},
      {"BMP signature alone", {'B', 'M'}},
      {"GIF signature alone", {'G', 'I', 'F', '8', '9', 'a'}},
      {"JPEG start marker alone", {0xFF, 0xD8, 0xFF}},
      {"TIFF header alone", {'I', 'I', 42, 0, 0, 0, 0, 0}},

      {"PNG cut in its header", Cut(png, 20)},
      {"PNG cut after its header", Cut(png, idat - 8)},
      {"PNG cut in its pixels", Cut(png, idat + 30)},
      {"PNG cut before IEND", Cut(png, png.size() - 12)},
      {"PNG cut in IEND's CRC", Cut(png, png.size() - 1)},
      {"JPEG cut in its tables", Cut(jpeg, 40)},
      {"JPEG cut at its scan", Cut(jpeg, scan)},
      {"JPEG cut in its pixels", Cut(jpeg, (scan + jpeg.size()) / 2)},
      {"JPEG cut before its end marker", Cut(jpeg, jpeg.size() - 2)},
      {"progressive JPEG cut between scans", Cut(progressive, FindLast(progressive, {0xFF, 0xDA}))},
      {"GIF cut in its screen", Cut(gif, 10)},
      {"GIF cut in its colour table", Cut(gif, 20)},
      {"GIF cut in its pixels", Cut(gif, gif_image + 20)},
      {"GIF cut before the end of its pixels", Cut(gif, gif.size() - 2)},
      {"BMP cut in its file header", Cut(bmp, 10)},
      {"BMP cut in its info header", Cut(bmp, 30)},
      {"BMP cut before its pixels", Cut(bmp, bmp_pixels)},
      {"BMP cut in its pixels", Cut(bmp, bmp.size() / 2)},
      {"RLE BMP cut in its runs", Cut(rle, rle.size() - 10)},
      {"TIFF cut in its header", Cut(tiff, 6)},
      {"TIFF cut in its pixels", Cut(tiff, tiff_strip + 30)},
      // libtiff writes the directory last; here it stays, and the strip it
      // describes runs past the end.
      {"TIFF whose pixels run past its end", TiffWithTags(tiff, {{kTiffStripBytes, 100000}})},
      {"TIFF cut in its directory", Cut(tiff, tiff.size() - 20)},

      {"PNG with a bad CRC", Changed(png, [&](Bytes& b) {
         const size_t length = size_t{b[idat - 8]} << 24 | b[idat - 7] << 16 | b[idat - 6] << 8 | b[idat - 5];
         b[idat + length] ^= 1;
       })},
      {"PNG with corrupt compressed data",
       WithPngChunk(png, "IDAT", [](Bytes& data) { std::fill(data.begin() + 2, data.begin() + 40, 0xEE); })},
      {"PNG with a bad data checksum", WithPngChunk(png, "IDAT", [](Bytes& data) { data.back() ^= 0xFF; })},
      {"JPEG with bad entropy data", Scrambled(jpeg, (scan + jpeg.size()) / 2, 40)},
      {"GIF with bad compressed data", Scrambled(gif, gif_image + 4, 40)},
      {"RLE BMP with a run past its end", Changed(rle, [](Bytes& b) {
         // The last row's end made a run of 255 stored pixels, more than follow.
         b[b.size() - 3] = 255;
       })},
      {"TIFF with bad compressed data", Scrambled(tiff, tiff_strip, 60)},

      {"PNG of zero width", WithPngChunk(png, "IHDR", [](Bytes& d) { PutBe(d, 0, 0, 4); })},
      {"PNG of the largest size", WithPngChunk(png, "IHDR", [](Bytes& d) {
         PutBe(d, 0, 0x7FFFFFFF, 4);
         PutBe(d, 4, 0x7FFFFFFF, 4);
       })},
      {"PNG past the limit", WithPngChunk(png, "IHDR", [](Bytes& d) {
         PutBe(d, 0, 20000, 4);
         PutBe(d, 4, 20000, 4);
       }), "exceeds the limit"},
      {"small PNG declaring a huge picture", WithPngChunk(png, "IHDR", [](Bytes& d) {
         PutBe(d, 0, 16384, 4);
         PutBe(d, 4, 16384, 4);
       }), "cannot hold"},
      {"JPEG of zero height", Changed(jpeg, [&](Bytes& b) { PutBe(b, Find(b, {0xFF, 0xC0}) + 5, 0, 2); })},
      {"JPEG past the limit", Changed(jpeg, [&](Bytes& b) {
         PutBe(b, Find(b, {0xFF, 0xC0}) + 5, 65500, 2);
         PutBe(b, Find(b, {0xFF, 0xC0}) + 7, 65500, 2);
       }), "exceeds the limit"},
      {"GIF of zero size", Changed(gif, [&](Bytes& b) {
         PutLe(b, 6, 0, 4);
         PutLe(b, gif_frame + 5, 0, 4);
       })},
      {"GIF past the limit", Changed(gif, [](Bytes& b) { PutLe(b, 6, 0xFFFFFFFF, 4); }), "exceeds the limit"},
      {"BMP of zero width", Changed(bmp, [](Bytes& b) { PutLe(b, 18, 0, 4); })},
      {"BMP of negative width", Changed(bmp, [](Bytes& b) { PutLe(b, 18, 0xFFFFFFF0, 4); })},
      {"BMP of the most negative height", Changed(bmp, [](Bytes& b) { PutLe(b, 22, 0x80000000, 4); })},
      {"BMP of the largest size", Changed(bmp, [](Bytes& b) {
         PutLe(b, 18, 0x7FFFFFFF, 4);
         PutLe(b, 22, 0x7FFFFFFF, 4);
       }), "exceeds the limit"},
      {"small BMP declaring a huge picture", Changed(bmp, [](Bytes& b) {
         PutLe(b, 18, 16384, 4);
         PutLe(b, 22, 16384, 4);
       }), "the pixels need"},
      {"TIFF of zero width", TiffWithTags(tiff, {{kTiffWidth, 0}})},
      {"TIFF past the limit", TiffWithTags(tiff, {{kTiffWidth, 65535}, {kTiffHeight, 65535}}), "exceeds the limit"},

      {"BMP with its pixels at offset 0", Changed(bmp, [](Bytes& b) { PutLe(b, 10, 0, 4); })},
      {"BMP with its pixels inside its headers", Changed(bmp, [](Bytes& b) { PutLe(b, 10, 30, 4); })},
      {"BMP with its pixels past its end", Changed(bmp, [](Bytes& b) { PutLe(b, 10, 0x7FFFFFFF, 4); })},
      {"BMP with its pixels at the last offset", Changed(bmp, [](Bytes& b) { PutLe(b, 10, 0xFFFFFFFF, 4); })},
      {"BMP with its palette squeezed out",
       Changed(EncodeBmp(FewColours(24, 16, 6), {.bits = 8}), [](Bytes& b) { PutLe(b, 10, 54, 4); })},
      {"BMP with an absurd header size", Changed(bmp, [](Bytes& b) { PutLe(b, 14, 4000, 4); })},

      // Whole files whose picture data is wrong, not short.
      {"GIF with an LZW code size above 12", Changed(gif, [&](Bytes& b) { b[gif_frame + 10] = 13; }),
       "an LZW minimum code size of 13"},
      {"GIF whose picture data ends before its last pixel", Changed(gif, [&](Bytes& b) {
         PutLe(b, 8, 32, 2);               // the screen's height, and the frame's, twice what the data holds
         PutLe(b, gif_frame + 7, 32, 2);
       }), "ends before its last pixel"},
      {"GIF whose frame is far larger than its screen", Changed(gif, [&](Bytes& b) {
         PutLe(b, gif_frame + 5, 65535, 2);
         PutLe(b, gif_frame + 7, 20000, 2);
       }), "exceeds the limit"},
  };
  // Data that ends early behind an end marker, which arithmetic coding does
  // not forbid; GIF data in codes wider than giflib reads, cut short; what an
  // OS/2 2.x bitmap header names and no reader draws.
  const Bytes arithmetic = EncodeJpeg(TestPattern(64, 160), {.colour = JpegColour::kGrey, .arithmetic = true});
  const size_t arithmetic_scan = Find(arithmetic, {0xFF, 0xDA}) + 10;  // past the scan header of 1 component
  Bytes ends_early = Cut(arithmetic, (arithmetic_scan + arithmetic.size()) / 2);
  ends_early.insert(ends_early.end(), {0xFF, 0xD9});
  GifLayout wide{24, 16, Bytes(256 * 3), {}, std::nullopt, 11};
  for (uint32_t i = 0; i < 24u * 16u; ++i) wide.indices.push_back(static_cast<uint8_t>(i % 6));
  const Bytes wide_gif = PlainGif(wide);
  const Bytes os2 = EncodeBmp(pattern, {.header_size = 64});
  files.insert(files.end(), {
      {"arithmetic JPEG whose data ends early", ends_early, "premature end of data segment"},
      {"GIF of 12-bit codes cut in its pixels", Cut(wide_gif, wide_gif.size() / 2 + 400), "truncated"},
      {"OS/2 BMP cut in its info header", Cut(os2, 50)},
      {"OS/2 BMP in Huffman 1D", Changed(os2, [](Bytes& b) { PutLe(b, 30, 3, 4); }), "OS/2 Huffman 1D"},
      {"OS/2 BMP in 24-bit runs", Changed(os2, [](Bytes& b) { PutLe(b, 30, 4, 4); }), "OS/2 24-bit run-length"},
  });
  // Netpbm's, QOI and TGA, read by our own decoders: cut short, damaged, and
  // headers declaring far more than the file holds, refused before a
  // bitmap is made for them. The JPG route refuses QOI and TGA, which it
  // does not read, before it would find the damage in their pixels.
  const Bytes ppm = EncodePnm(pattern);
  const Bytes pam = EncodePnm(pattern, {.type = 7});
  const Bytes qoi = EncodeQoi(pattern);
  const Bytes tga = EncodeTga(pattern);
  const Bytes tga_rle = EncodeTga(FewColours(24, 16, 6), {.run_length = true});
  const Bytes tga_mapped = EncodeTga(FewColours(24, 16, 6), {.kind = TgaKind::kColourMapped});
  const auto bytes_of = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
  files.insert(files.end(), {
      {"PNM cut in its pixels", Cut(ppm, ppm.size() / 2), "PNM truncated"},
      {"PNM with a sample above its maxval", bytes_of("P2 2 1 10\n3 11\n"), "PNM corrupt: a sample of 11"},
      {"plain PBM declaring 16000 x 16000 in a few bytes", bytes_of("P1 16000 16000\n0101"), "PNM truncated"},
      {"PAM cut in its header", Cut(pam, 20), "PAM truncated"},
      {"PAM cut in its pixels", Cut(pam, pam.size() - 5), "PAM truncated"},
      {"PAM of an unknown tuple type", bytes_of("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\nabcd"),
       "PAM unsupported: tuple type CMYK"},
      {"QOI cut before its end marker", Cut(qoi, qoi.size() - 8)},
      {"QOI cut in its pixels", Cut(qoi, qoi.size() / 2)},
      {"QOI declaring 16000 x 16000 in a few bytes", Changed(qoi, [](Bytes& b) {
         PutBe(b, 4, 16000, 4);
         PutBe(b, 8, 16000, 4);
       }), "QOI truncated"},
      {"TGA cut in its pixels", Cut(tga, tga.size() / 2), "TGA truncated"},
      {"run-length TGA cut in its runs", Cut(tga_rle, tga_rle.size() - 3)},
      {"TGA with an index outside its colour map", Changed(tga_mapped, [](Bytes& b) { b.back() = 250; })},
      {"run-length TGA declaring 16000 x 16000 in a few bytes", Changed(tga_rle, [](Bytes& b) {
         PutLe(b, 12, 16000, 2);
         PutLe(b, 14, 16000, 2);
       }), "TGA truncated"},
  });
  // A BMP's last row may lack its padding, and a GIF its trailer: both are
  // read whole without them, so they are no broken files.

  // TIFFs libtiff reads without an error: a JPEG strip cut short, whose
  // rest libjpeg fills with grey; a RowsPerStrip past 2^31, which makes
  // each plane one strip that libtiff reads on past the bytes the file
  // gives it; and a directory whose tags all share the same 4 MB, which
  // libtiff would copy for each, refused before it is read, on both routes.
  const Bytes tiff_jpeg = EncodeTiff(pattern, {.colour = TiffColour::kRgb, .compression = TiffCompression::kJpeg,
                                               .one_strip = true});
  const uint32_t jpeg_strip = (tiff_jpeg[4] | tiff_jpeg[5] << 8 | tiff_jpeg[6] << 16 | uint32_t{tiff_jpeg[7]} << 24) - 8;
  files.push_back({"TIFF whose JPEG strip is cut at half", WithTiffValue(tiff_jpeg, kTiffStripBytes, jpeg_strip / 2),
                   "TIFF"});
  files.push_back({"TIFF whose rows per strip pass 2^31",
                   WithTiffValue(EncodeTiff(TestPattern(40, 39), {.colour = TiffColour::kRgb, .separate_planes = true,
                                                                  .rows_per_strip = 3}),
                                 kTiffRowsPerStrip, 2147483649u),
                   "TIFF"});
  files.push_back({"TIFF whose 100 tags are the same 4 MB", TiffWithTagsOverOneArray(100, 4000000),
                   "TIFF refused: its directory needs"});
  // Icons and cursors whose directory or entry lies, read by both routes.
  const Bytes icon = EncodeIco({BmpIconEntry(pattern, {.bits = 24}), BmpIconEntry(FewColours(4, 4, 3), {.bits = 4})});
  const Bytes png_cursor = EncodeIco({PngIconEntry(pattern)}, 2);
  files.insert(files.end(), {
      {"ICO cut in its directory", Cut(icon, 30), "ICO truncated: the directory"},
      {"ICO cut in its entry", Cut(icon, icon.size() / 2), "ICO truncated"},
      {"ICO whose entry overlaps its directory", Changed(icon, [](Bytes& b) { PutLe(b, 6 + 16 + 12, 30, 4); }),
       "overlaps the directory"},
      {"ICO whose entry declares 60000 x 60000", Changed(icon, [](Bytes& b) {
         PutLe(b, IconEntryStart(2) + 4, 60000, 4);
         PutLe(b, IconEntryStart(2) + 8, 120000, 4);
       }), "ICO refused"},
      {"CUR whose PNG entry is cut", Cut(png_cursor, png_cursor.size() - 30), "CUR truncated"},
  });
  // WebP and JPEG 2000: cut short in their headers and their pixels, damaged
  // where their libraries find it, and declaring sizes past the limits. What
  // is found only in the pixels the JPG route never reaches: its loader
  // refuses both formats once their headers are read.
  const Bytes webp = EncodeWebp(pattern, {.lossless = true});
  const Bytes jp2 = EncodeJpeg2000(pattern);
  const size_t siz = Find(jp2, {0xFF, 0x51});
  files.push_back({"WebP RIFF header alone", Cut(webp, 12), "WebP truncated"});
  files.push_back({"WebP cut in its pixels", Cut(webp, webp.size() / 2), "WebP truncated"});
  files.push_back({"WebP whose pixels are damaged",
                   Changed(webp, [](Bytes& b) { std::fill(b.begin() + 30, b.end(), 0xFF); }), "WebP"});
  files.push_back({"WebP canvas past the limit", Changed(EncodeWebp(pattern), [](Bytes& b) {
                     const Bytes extended{'V', 'P', '8', 'X', 10,   0,    0,    0,    0,
                                          0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
                     b.insert(b.begin() + 12, extended.begin(), extended.end());
                     PutLe(b, 4, static_cast<uint32_t>(b.size() - 8), 4);
                   }),
                   "exceeds the limit"});
  files.push_back({"JPEG 2000 signature alone", Cut(jp2, 12), "JPEG 2000 truncated"});
  files.push_back({"JPEG 2000 cut in its pixels", Cut(jp2, jp2.size() / 2), "JPEG 2000"});
  files.push_back({"JPEG 2000 of no components", Changed(jp2, [&](Bytes& b) { PutBe(b, siz + 38, 0, 2); }),
                   "JPEG 2000"});
  files.push_back({"JPEG 2000 past the limit", Changed(jp2, [&](Bytes& b) {
                     for (const size_t field : {6, 10, 22, 26}) PutBe(b, siz + field, 65535, 4);
                     const size_t ihdr = Find(b, {'i', 'h', 'd', 'r'});
                     PutBe(b, ihdr + 4, 65535, 4);
                     PutBe(b, ihdr + 8, 65535, 4);
                   }),
                   "exceeds the limit"});

  // AVIFs: its ispe property says the size, its picture data comes last.
  const Bytes avif = EncodeAvif(TestPattern(64, 48, true), {.chroma = AvifChroma::k420, .quantizer = 20});
  const size_t ispe = Find(avif, {'i', 's', 'p', 'e'}) + 8;
  const size_t av1_data = FindLast(avif, {'m', 'd', 'a', 't'}) + 4;
  auto avif_sized = [&](uint32_t width, uint32_t height) {
    return Changed(avif, [&](Bytes& b) {
      PutBe(b, ispe, width, 4);
      PutBe(b, ispe + 4, height, 4);
    });
  };
  // The JPG route refuses an AVIF whose header it has read for its format:
  // where the header is whole, the reason names the format alone.
  files.insert(files.end(), {
      {"AVIF cut in its file type", Cut(avif, 20), "AVIF truncated"},
      {"AVIF cut in its meta box", Cut(avif, av1_data / 2), "AVIF truncated"},
      {"AVIF cut before its picture data", Cut(avif, av1_data - 8), "AVIF truncated"},
      {"AVIF cut in its picture data", Cut(avif, (av1_data + avif.size()) / 2), "AVIF"},
      {"AVIF with damaged picture data", Scrambled(avif, av1_data + 2, 40), "AVIF"},
      {"AVIF of zero width", avif_sized(0, 48), "AVIF corrupt"},
      {"AVIF past the limit", avif_sized(20000, 20000), "exceeds the limit"},
      {"AVIF of the largest size", avif_sized(0xFFFFFFFF, 0xFFFFFFFF), "exceeds the limit"},
      {"AVIF whose picture is larger than its header says", avif_sized(16, 16), "AVIF"},
      {"AVIF whose picture is smaller than its header says", avif_sized(128, 96), "AVIF"},
  });
  // HEIC files made by heif-enc, cut or made of what this program does not
  // read: each error names the format, on both routes.
  const Bytes heic = EncodeHeic(pattern);
  const size_t heic_meta = Find(heic, {'m', 'e', 't', 'a'}) - 4;
  Bytes av1 = EncodeHeic(TestPattern(16, 16), {.alpha = false, .av1 = true});
  RenameBrand(av1, "avif", "mif1");
  files.insert(files.end(), {
      {"HEIC without its meta box", Cut(heic, heic_meta), "HEIC"},
      {"HEIC cut in its meta box", Cut(heic, heic_meta + 60), "HEIC"},
      {"HEIC cut in its image data", Cut(heic, heic.size() - 40), "HEIC"},
      {"HEIC whose picture is AV1", av1, "HEIC"},
  });
  // JPEG XL: signatures and headers written by hand, and where cjxl runs,
  // its picture cut and scrambled. What opens is refused by the JPG route
  // for its format, and by the rendering route for its fault.
  const Bytes jxl_container = {0, 0, 0, 12, 'J', 'X', 'L', ' ', '\r', '\n', 0x87, '\n'};
  files.insert(files.end(), {
      {"JPEG XL signature alone", {0xFF, 0x0A}, "JPEG XL truncated"},
      {"JPEG XL container signature alone", jxl_container, "JPEG XL truncated"},
      {"JPEG XL header alone", JxlHeader(24, 16), "JPEG XL"},
      {"JPEG XL past the limit", JxlHeader(20000, 20000), "exceeds the limit"},
      {"small JPEG XL declaring a huge picture", JxlHeader(16384, 16384), "JPEG XL refused: decoding"},
  });
  if (JxlToolsAvailable()) {
    const Bytes jxl = EncodeJxl(pattern, {"-d", "1"});
    files.insert(files.end(), {
        {"JPEG XL cut in its pixels", Cut(jxl, jxl.size() / 2), "JPEG XL"},
        {"JPEG XL with bad entropy data", Scrambled(jxl, jxl.size() / 2, 40), "JPEG XL"},
    });
  }
  return files;
}

// The rendering route gives one error for whatever it cannot read; the
// general loader's number says why.
struct Route {
  const char* name;
  bool rendering;
  std::string file_name;

  std::string Line(const std::string& path) const {
    return rendering ? PngRouteLine(path) : JpgRouteLine(path, "255");
  }
  // The start of the error line for a file that is there but is no picture
  // this route reads. Both name the file before the reason.
  std::string Undecodable(const std::string& path) const {
    return rendering ? "pic2bmp: error 999: Error loading picture " + path + " ("
                     : "pic2bmp: error 481: Invalid picture: " + path + " (";
  }
};

const Route kRoutes[] = {{"PNG route", true, "picture.png"}, {"JPG route", false, "picture.jpg"}};

// A bitmap left by an earlier run.
const Bytes& OldBitmap() {
  static const Bytes bitmap = EncodeBmp(TestPattern(5, 3));
  return bitmap;
}

class BadInputTest : public ::testing::Test {
 protected:
  // A folder holding the old bitmap and whatever `place` puts there.
  fs::path Folder(const std::function<void(const fs::path&)>& place) {
    const fs::path folder = scratch_ / std::to_string(folders_++);
    fs::create_directories(folder);
    WriteFile(folder / "tmpPic.bmp", OldBitmap());
    place(folder);
    return folder;
  }

  // Runs `line` in `folder` and checks that it failed as it should, with an
  // error line starting `error` and giving `reason`, and touched nothing
  // there.
  void ExpectRefused(const std::string& line, const fs::path& folder, const std::string& error,
                     const std::string& reason = {}) {
    const std::set<std::string> before = NamesIn(folder);
    const ProgramResult result = RunProgram(Pic2bmpExecutable(), {line}, BoundedRun(folder));
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err.rfind(error, 0), 0u) << result.err;
    EXPECT_NE(result.err.find(reason, error.size()), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.err.ends_with('\n')) << result.err;
    EXPECT_EQ(NamesIn(folder), before);
    EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), OldBitmap());
  }

  TempDir scratch_;
  int folders_ = 0;
};

TEST_F(BadInputTest, BrokenFilesAreRefusedWithTheLoadersErrorAndChangeNothing) {
  for (const BrokenFile& file : BrokenFiles()) {
    for (const Route& route : kRoutes) {
      SCOPED_TRACE(file.name + " on the " + route.name);
      const fs::path folder = Folder([&](const fs::path& f) { WriteFile(f / route.file_name, file.bytes); });
      const std::string path = (folder / route.file_name).string();
      ExpectRefused(route.Line(path), folder, route.Undecodable(path), file.reason);
    }
  }
}

TEST_F(BadInputTest, WhatIsNoFileIsRefusedWithTheLoadersErrorAndChangesNothing) {
  // Each names the same picture, or a folder, in a way the system refuses.
  const Bytes picture = EncodePng(TestPattern(4, 4));
  struct Case {
    std::string name;
    std::string (*path)(const fs::path& folder);
    std::string jpg_error;  // the general loader's number and text, which the path follows
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& folder) { return (folder / "sub").string(); },
       "pic2bmp: error 75: Path/File access error"},
      {"a path longer than the system allows",
       [](const fs::path& folder) {
         std::string path = folder.string();
         while (path.size() <= PATH_MAX) path += "/sub/..";
         return path + "/picture";
       },
       "pic2bmp: error 75: Path/File access error"},
      {"a name longer than the system allows",
       [](const fs::path& folder) { return (folder / std::string(NAME_MAX + 1, 'p')).string(); },
       "pic2bmp: error 75: Path/File access error"},
      {"a missing file", [](const fs::path& folder) { return (folder / "missing").string(); },
       "pic2bmp: error 53: File not found"},
  };
  for (const Case& c : cases) {
    for (const Route& route : kRoutes) {
      SCOPED_TRACE(c.name + " on the " + route.name);
      const fs::path folder = Folder([&](const fs::path& f) {
        fs::create_directory(f / "sub");
        WriteFile(f / "picture", picture);
      });
      const std::string path = c.path(folder);
      ExpectRefused(route.Line(path), folder,
                    route.rendering ? route.Undecodable(path) : c.jpg_error + ": " + path + " (");
    }
  }
}

// Refusing what cannot be there must not refuse what can: the most
// compressible picture of a large size still converts.
TEST_F(BadInputTest, ALargePictureThatCompressesWellStillConverts) {
  const RgbaImage black = MakeImage(2048, 2048, [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 255}; });
  const Bytes png = EncodePng(black, {.colour = PngColour::kGrey, .bit_depth = 1});
  ASSERT_LT(png.size(), 1024u);
  const fs::path folder = Folder([&](const fs::path& f) { WriteFile(f / "picture.png", png); });
  const ProgramResult result = RunProgram(
      Pic2bmpExecutable(), {kRoutes[0].Line((folder / "picture.png").string())}, BoundedRun(folder));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(fs::file_size(folder / "tmpPic.bmp"), 54u + 2048u * 2048u * 3u);
}

}  // namespace
}  // namespace pic2bmp::test
