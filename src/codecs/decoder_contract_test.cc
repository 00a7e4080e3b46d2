// What every decoder promises, whatever its format: one row per format (and
// per variant that takes another path through its decoder), and every test
// here runs on each. A new format gets them by adding its rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "codecs/format_registry.h"
#include "support/byte_order.h"
#include "support/decode_all.h"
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

namespace pic2bmp {
namespace {

using test::DecodeErrorOf;
using test::FailsSaying;
using test::FailsWith;
using test::OpenErrorOf;
using test::RgbaImage;
using Bytes = std::vector<uint8_t>;

using test::PutBe;
using test::PutLe;
Bytes Cut(const Bytes& bytes, size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
}

// Each maker rewrites the size a file declares and says how many of its
// first bytes hold the header: all a decoder may read before it refuses the
// size.
struct Resized {
  Bytes bytes;
  size_t header_end;
};

Resized PngResized(Bytes png, uint32_t width, uint32_t height) {
  auto chunks = test::SplitPng(png);
  PutBe(chunks.front().data, 0, width, 4);
  PutBe(chunks.front().data, 4, height, 4);
  return {test::JoinPng(chunks), 8 + 12 + 13};
}

Resized JpegResized(Bytes jpeg, uint32_t width, uint32_t height) {
  // The frame header (baseline or progressive, Huffman or arithmetic),
  // after its length and precision; the header ends with the first scan's.
  size_t end = 0;
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF) continue;
    if (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2 || jpeg[i + 1] == 0xC9 || jpeg[i + 1] == 0xCA) {
      PutBe(jpeg, i + 5, height, 2);
      PutBe(jpeg, i + 7, width, 2);
    } else if (jpeg[i + 1] == 0xDA) {
      end = i + 2 + (size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
      break;
    }
  }
  return {jpeg, end};
}

Resized GifResized(Bytes gif, uint32_t width, uint32_t height) {
  // The screen, and the first frame with it, put in its corner, so that a
  // zero screen is not made up from the frame's far edge.
  const size_t frame = 13 + (gif[10] & 0x80 ? 3 * (size_t{2} << (gif[10] & 7)) : 0);
  PutLe(gif, 6, width, 2);
  PutLe(gif, 8, height, 2);
  size_t descriptor = frame;
  while (gif.at(descriptor) == 0x21) {  // an extension: its label, then blocks up to an empty one
    descriptor += 2;
    while (gif.at(descriptor) != 0) descriptor += 1 + gif[descriptor];
    ++descriptor;
  }
  PutLe(gif, descriptor + 1, 0, 4);
  PutLe(gif, descriptor + 5, width, 2);
  PutLe(gif, descriptor + 7, height, 2);
  return {gif, frame};
}

Resized BmpResized(Bytes bmp, uint32_t width, uint32_t height) {
  const uint32_t header_size = bmp[14] | bmp[15] << 8;
  if (header_size == 12) {
    PutLe(bmp, 18, width, 2);
    PutLe(bmp, 20, height, 2);
  } else {
    PutLe(bmp, 18, width, 4);
    PutLe(bmp, 22, height, 4);
  }
  return {bmp, 14 + header_size};
}

Resized TiffResized(Bytes tiff, uint32_t width, uint32_t height) {
  // The first directory's ImageWidth and ImageLength, made LONG values.
  const bool big_endian = tiff[0] == 'M';
  auto get = [&](size_t at, int size) {
    uint32_t value = 0;
    for (int i = 0; i < size; ++i) value |= uint32_t{tiff[at + (big_endian ? size - 1 - i : i)]} << (8 * i);
    return value;
  };
  auto put = [&](size_t at, uint32_t value, int size) {
    big_endian ? PutBe(tiff, at, value, size) : PutLe(tiff, at, value, size);
  };
  const size_t directory = get(4, 4);
  for (uint32_t i = 0; i < get(directory, 2); ++i) {
    const size_t entry = directory + 2 + i * 12;
    const uint32_t tag = get(entry, 2);
    if (tag != 256 && tag != 257) continue;
    put(entry + 2, 4, 2);  // LONG
    put(entry + 8, tag == 256 ? width : height, 4);
  }
  // libtiff writes the directory last.
  return {tiff, tiff.size()};
}

// An icon or cursor of one entry: its directory's size and the entry's own.
Resized IconResized(Bytes icon, uint32_t width, uint32_t height) {
  const size_t entry = test::IconEntryStart(1);
  icon[6] = static_cast<uint8_t>(width);
  icon[7] = static_cast<uint8_t>(height);
  if (LooksLikePng(std::span(icon).subspan(entry))) {
    Resized png = PngResized(Bytes(icon.begin() + entry, icon.end()), width, height);
    std::copy(png.bytes.begin(), png.bytes.end(), icon.begin() + entry);
    return {icon, entry + png.header_end};
  }
  PutLe(icon, entry + 4, width, 4);
  PutLe(icon, entry + 8, height * 2, 4);
  return {icon, entry + 40};
}

Resized PnmResized(Bytes pnm, uint32_t width, uint32_t height) {
  // The makers' headers: PAM's lines up to ENDHDR, the others' lines of the
  // signature, the size and (but for PBM) the maxval.
  const std::string text(pnm.begin(), pnm.end());
  std::string header;
  size_t end;
  if (text.starts_with("P7")) {
    end = text.find("ENDHDR\n") + 7;
    header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
             text.substr(text.find("\nDEPTH"), end - text.find("\nDEPTH"));
  } else {
    const size_t size_line = text.find('\n') + 1;
    end = text.find('\n', size_line) + 1;
    header = text.substr(0, size_line) + std::to_string(width) + " " + std::to_string(height) + "\n";
    if (text[1] != '1' && text[1] != '4') {
      const size_t maxval_end = text.find('\n', end) + 1;
      header += text.substr(end, maxval_end - end);
      end = maxval_end;
    }
  }
  Bytes resized(header.begin(), header.end());
  resized.insert(resized.end(), pnm.begin() + static_cast<ptrdiff_t>(end), pnm.end());
  return {resized, header.size()};
}

Resized QoiResized(Bytes qoi, uint32_t width, uint32_t height) {
  PutBe(qoi, 4, width, 4);
  PutBe(qoi, 8, height, 4);
  return {qoi, 14};
}

Resized TgaResized(Bytes tga, uint32_t width, uint32_t height) {
  PutLe(tga, 12, width, 2);
  PutLe(tga, 14, height, 2);
  return {tga, 18};
}

Resized WebpResized(Bytes webp, uint32_t width, uint32_t height) {
  auto find = [&](const char* tag, size_t from) {
    for (size_t at = from; at + 8 <= webp.size(); ++at) {
      if (std::equal(tag, tag + 4, webp.begin() + static_cast<ptrdiff_t>(at))) return at;
    }
    throw std::invalid_argument(std::string("no ") + tag + " chunk");
  };
  if (width == 0 || height == 0) {
    // No other chunk holds a size of zero: a lossy frame's header.
    const size_t frame = find("VP8 ", 12) + 8;
    PutLe(webp, frame + 6, width, 2);
    PutLe(webp, frame + 8, height, 2);
    return {webp, frame + 10};
  }
  if (!std::equal(webp.begin() + 12, webp.begin() + 16, "VP8X")) {
    // The extended format's canvas is the only size of more than 14 bits.
    Bytes extended(webp.begin(), webp.begin() + 12);
    const Bytes header{'V', 'P', '8', 'X', 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    extended.insert(extended.end(), header.begin(), header.end());
    extended.insert(extended.end(), webp.begin() + 12, webp.end());
    PutLe(extended, 4, static_cast<uint32_t>(extended.size() - 8), 4);
    webp = extended;
  }
  PutLe(webp, 24, width - 1, 3);
  PutLe(webp, 27, height - 1, 3);
  return {webp, 30};
}

Resized Jpeg2000Resized(Bytes jpeg2000, uint32_t width, uint32_t height) {
  // The SIZ marker's image and tile sizes, one tile over the whole image;
  // the main header ends at the first tile's SOT marker.
  size_t siz = 0;
  while (!(jpeg2000.at(siz) == 0xFF && jpeg2000.at(siz + 1) == 0x51)) ++siz;
  PutBe(jpeg2000, siz + 6, width, 4);
  PutBe(jpeg2000, siz + 10, height, 4);
  PutBe(jpeg2000, siz + 14, 0, 4);
  PutBe(jpeg2000, siz + 18, 0, 4);
  PutBe(jpeg2000, siz + 22, std::max<uint32_t>(width, 1), 4);
  PutBe(jpeg2000, siz + 26, std::max<uint32_t>(height, 1), 4);
  // A JP2 file's header box gives the size too, height first.
  for (size_t at = 0; at + 12 < siz; ++at) {
    const auto box = jpeg2000.begin() + static_cast<ptrdiff_t>(at);
    if (std::equal(box, box + 4, "ihdr")) {
      PutBe(jpeg2000, at + 4, height, 4);
      PutBe(jpeg2000, at + 8, width, 4);
    }
  }
  size_t sot = siz;
  while (!(jpeg2000.at(sot) == 0xFF && jpeg2000.at(sot + 1) == 0x90)) ++sot;
  return {jpeg2000, sot + 2};
}

Resized AvifResized(Bytes avif, uint32_t width, uint32_t height) {
  // Every ispe property (the picture's, and its alpha's); the header ends
  // with the meta box, before the picture data libavif writes after it.
  size_t meta_end = 0;
  for (size_t at = 0; at + 8 <= avif.size();) {
    const size_t size = size_t{avif[at]} << 24 | avif[at + 1] << 16 | avif[at + 2] << 8 | avif[at + 3];
    if (std::equal(avif.begin() + static_cast<ptrdiff_t>(at + 4), avif.begin() + static_cast<ptrdiff_t>(at + 8),
                   "meta")) {
      meta_end = at + size;
    }
    at += size;
  }
  for (size_t at = 0; at + 16 <= meta_end; ++at) {
    if (std::equal(avif.begin() + static_cast<ptrdiff_t>(at), avif.begin() + static_cast<ptrdiff_t>(at + 4),
                   "ispe")) {
      PutBe(avif, at + 8, width, 4);
      PutBe(avif, at + 12, height, 4);
    }
  }
  return {avif, meta_end};
}

Resized HeicResized(Bytes heic, uint32_t width, uint32_t height) {
  // Every ispe property (the grid's and its tiles' alike) in the meta box,
  // which libheif writes before the image data.
  size_t meta_end = 0;
  for (size_t at = 0; at + 8 <= heic.size();) {
    const uint32_t size = uint32_t{heic[at]} << 24 | heic[at + 1] << 16 | heic[at + 2] << 8 | heic[at + 3];
    if (std::equal(heic.begin() + at + 4, heic.begin() + at + 8, "meta")) meta_end = at + size;
    at += std::max<uint32_t>(size, 8);
  }
  for (size_t at = 4; at + 16 <= meta_end; ++at) {
    if (!std::equal(heic.begin() + at, heic.begin() + at + 4, "ispe")) continue;
    PutBe(heic, at + 8, width, 4);
    PutBe(heic, at + 12, height, 4);
  }
  return {heic, meta_end};
}

Resized JpegXlResized(Bytes, uint32_t width, uint32_t height) {
  // The size header's bits, written afresh: a header of its own.
  const Bytes header = test::JxlHeader(width, height);
  return {header, header.size()};
}

// A GIF written without giflib: `code_size` the LZW minimum code size, and
// with no colour table at all unless `colour_table`.
Bytes PlainGifOf(const RgbaImage& image, uint8_t code_size, bool colour_table) {
  test::GifLayout layout{static_cast<uint16_t>(image.width), static_cast<uint16_t>(image.height),
                         Bytes(256 * 3), {}, std::nullopt, code_size, colour_table};
  std::vector<test::Rgba> colours;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const test::Rgba p = image.pixel(x, y);
      auto at = std::find(colours.begin(), colours.end(), p);
      if (at == colours.end()) at = colours.insert(colours.end(), p);
      layout.indices.push_back(static_cast<uint8_t>(at - colours.begin()));
    }
  }
  for (size_t i = 0; i < colours.size(); ++i) std::copy_n(colours[i].begin(), 3, layout.palette.begin() + 3 * i);
  return test::PlainGif(layout);
}

struct FormatRow {
  std::string name;
  ImageFormat format;
  std::function<Bytes(const RgbaImage&)> encode;
  std::function<Resized(Bytes, uint32_t width, uint32_t height)> resized;
  // Bytes at the end that a decoder need not read: a GIF's trailer, the
  // end-of-bitmap code after the last row's end-of-line.
  size_t spare_tail = 0;
  // False for a format known by a plausible header only (TGA): a header
  // of no size is then no picture of the format at all.
  bool signature = true;
  // Whether this build can write the format's files; empty when it always
  // can. Rows it cannot write are skipped.
  std::function<bool()> encodable = {};
  // Whether the header can say a width or height of 0 (JPEG XL's counts
  // from 1).
  bool holds_zero_size = true;
  friend void PrintTo(const FormatRow& row, std::ostream* out) { *out << row.name; }
};

std::vector<FormatRow> Formats() {
  using test::BmpCompression;
  using test::TiffColour;
  using test::TiffCompression;
  auto png = [](test::PngOptions options) {
    return [options](const RgbaImage& i) { return test::EncodePng(i, options); };
  };
  auto jpeg = [](test::JpegOptions options) {
    return [options](const RgbaImage& i) { return test::EncodeJpeg(i, options); };
  };
  auto bmp = [](test::BmpOptions options) {
    return [options](const RgbaImage& i) { return test::EncodeBmp(i, options); };
  };
  auto tiff = [](test::TiffOptions options) {
    return [options](const RgbaImage& i) { return test::EncodeTiff(i, options); };
  };
  auto webp = [](test::WebpOptions options) {
    return [options](const RgbaImage& i) { return test::EncodeWebp(i, options); };
  };
  auto jpeg2000 = [](test::Jpeg2000Options options) {
    return [options](const RgbaImage& i) { return test::EncodeJpeg2000(i, options); };
  };
  auto avif = [](test::AvifOptions options) {
    return [options](const RgbaImage& i) { return test::EncodeAvif(i, options); };
  };
  auto heic = [](test::HeicOptions options) {
    return [options](const RgbaImage& i) { return test::EncodeHeic(i, options); };
  };
  auto jpeg_xl = [](std::vector<std::string> arguments) {
    return [arguments](const RgbaImage& i) { return test::EncodeJxl(i, arguments); };
  };
  return {
      {"PNG", ImageFormat::kPng, png({}), PngResized},
      {"PNG_interlaced", ImageFormat::kPng, png({.interlaced = true}), PngResized},
      {"JPEG", ImageFormat::kJpeg, jpeg({.subsampling = test::JpegSubsampling::k420}), JpegResized},
      {"JPEG_progressive", ImageFormat::kJpeg, jpeg({.progressive = true}), JpegResized},
      {"JPEG_arithmetic", ImageFormat::kJpeg, jpeg({.subsampling = test::JpegSubsampling::k420, .arithmetic = true}),
       JpegResized},
      {"JPEG_arithmetic_progressive", ImageFormat::kJpeg, jpeg({.progressive = true, .arithmetic = true}),
       JpegResized},
      {"GIF", ImageFormat::kGif, [](const RgbaImage& i) { return test::EncodeGif(i); }, GifResized, 1},
      {"GIF_transparent", ImageFormat::kGif,
       [](const RgbaImage& i) {
         return test::EncodeGif(test::MakeImage(i.width, i.height, [&](uint32_t x, uint32_t y) {
           const test::Rgba p = i.pixel(x, y);
           return (x + y) % 5 == 0 ? test::Rgba{p[0], p[1], p[2], 0} : p;
         }));
       },
       GifResized, 1},
      {"GIF_frame_inside_its_screen", ImageFormat::kGif,
       [](const RgbaImage& i) {
         const uint32_t left = i.width / 4, top = i.height / 4;
         const RgbaImage frame = test::MakeImage(i.width / 2, i.height / 2,
                                                    [&](uint32_t x, uint32_t y) { return i.pixel(x + left, y + top); });
         return test::EncodeGif(
             {{.image = frame, .left = static_cast<uint16_t>(left), .top = static_cast<uint16_t>(top)}},
             {static_cast<uint16_t>(i.width), static_cast<uint16_t>(i.height)});
       },
       GifResized, 1},
      {"GIF_interlaced", ImageFormat::kGif,
       [](const RgbaImage& i) { return test::EncodeGif({{.image = i, .interlaced = true}}); }, GifResized, 1},
      {"GIF_12_bit_codes", ImageFormat::kGif, [](const RgbaImage& i) { return PlainGifOf(i, 11, true); }, GifResized,
       1},
      {"GIF_without_colour_table", ImageFormat::kGif, [](const RgbaImage& i) { return PlainGifOf(i, 8, false); },
       GifResized, 1},
      {"BMP", ImageFormat::kBmp, bmp({}), BmpResized},
      {"BMP_core_header", ImageFormat::kBmp, bmp({.header_size = 12}), BmpResized},
      {"BMP_8bit", ImageFormat::kBmp, bmp({.bits = 8}), BmpResized},
      {"BMP_rle8", ImageFormat::kBmp, bmp({.bits = 8, .compression = BmpCompression::kRle8}), BmpResized, 2},
      {"BMP_rle4", ImageFormat::kBmp, bmp({.bits = 4, .compression = BmpCompression::kRle4}), BmpResized, 2},
      {"BMP_os2_header", ImageFormat::kBmp, bmp({.header_size = 64}), BmpResized},
      {"BMP_os2_header_rle8", ImageFormat::kBmp,
       bmp({.bits = 8, .compression = BmpCompression::kRle8, .header_size = 64}), BmpResized, 2},
      {"TIFF", ImageFormat::kTiff, tiff({.colour = TiffColour::kRgb}), TiffResized},
      {"TIFF_big_endian", ImageFormat::kTiff, tiff({.colour = TiffColour::kRgb, .big_endian = true}), TiffResized},
      {"TIFF_lzw", ImageFormat::kTiff, tiff({.compression = TiffCompression::kLzw}), TiffResized},
      {"ICO", ImageFormat::kIco,
       [](const RgbaImage& i) { return test::EncodeIco({test::BmpIconEntry(i, {.bits = 8})}); }, IconResized},
      {"ICO_32bit", ImageFormat::kIco,
       [](const RgbaImage& i) { return test::EncodeIco({test::BmpIconEntry(i, {.bits = 32})}); }, IconResized},
      {"ICO_png", ImageFormat::kIco, [](const RgbaImage& i) { return test::EncodeIco({test::PngIconEntry(i)}); },
       IconResized},
      {"CUR", ImageFormat::kCur, [](const RgbaImage& i) { return test::EncodeIco({test::BmpIconEntry(i)}, 2); },
       IconResized},
      {"CUR_png", ImageFormat::kCur, [](const RgbaImage& i) { return test::EncodeIco({test::PngIconEntry(i)}, 2); },
       IconResized},
      {"PNM", ImageFormat::kPnm, [](const RgbaImage& i) { return test::EncodePnm(i); }, PnmResized},
      {"PNM_16_bit", ImageFormat::kPnm, [](const RgbaImage& i) { return test::EncodePnm(i, {.maxval = 65535}); },
       PnmResized},
      {"PNM_raw_bitmap", ImageFormat::kPnm, [](const RgbaImage& i) { return test::EncodePnm(i, {.type = 4}); },
       PnmResized},
      // Its last row ends in a space and a line end.
      {"PNM_plain_bitmap", ImageFormat::kPnm, [](const RgbaImage& i) { return test::EncodePnm(i, {.type = 1}); },
       PnmResized, 2},
      {"PAM", ImageFormat::kPam, [](const RgbaImage& i) { return test::EncodePnm(i, {.type = 7}); }, PnmResized},
      {"PAM_16_bit_grey", ImageFormat::kPam,
       [](const RgbaImage& i) { return test::EncodePnm(i, {.type = 7, .maxval = 65535, .tuple_type = "GRAYSCALE"}); },
       PnmResized},
      {"QOI", ImageFormat::kQoi, [](const RgbaImage& i) { return test::EncodeQoi(i); }, QoiResized},
      {"QOI_3_channels", ImageFormat::kQoi, [](const RgbaImage& i) { return test::EncodeQoi(i, 3); }, QoiResized},
      {"TGA", ImageFormat::kTga, [](const RgbaImage& i) { return test::EncodeTga(i); }, TgaResized, 0, false},
      {"TGA_run_length", ImageFormat::kTga, [](const RgbaImage& i) { return test::EncodeTga(i, {.run_length = true}); },
       TgaResized, 0, false},
      {"TGA_run_length_top_down", ImageFormat::kTga,
       [](const RgbaImage& i) { return test::EncodeTga(i, {.run_length = true, .top_down = true}); }, TgaResized, 0,
       false},
      {"TGA_colour_mapped", ImageFormat::kTga,
       [](const RgbaImage& i) { return test::EncodeTga(i, {.kind = test::TgaKind::kColourMapped, .map_bits = 16}); },
       TgaResized, 0, false},
      {"WebP", ImageFormat::kWebp, webp({}), WebpResized},
      {"WebP_alpha", ImageFormat::kWebp,
       [](const RgbaImage& i) {
         return test::EncodeWebp(test::FewColours(i.width, i.height, 16, true), {.quality = 100});
       },
       WebpResized},
      {"WebP_animated", ImageFormat::kWebp,
       [](const RgbaImage& i) {
         const RgbaImage other = test::FewColours(i.width, i.height, 7);
         return test::WebpAnimation({{.still = test::EncodeWebp(i)}, {.still = test::EncodeWebp(other)}},
                                    {.canvas_width = i.width, .canvas_height = i.height});
       },
       WebpResized},
      {"JPEG2000", ImageFormat::kJpeg2000, jpeg2000({}), Jpeg2000Resized},
      {"JPEG2000_codestream", ImageFormat::kJpeg2000, jpeg2000({.codestream = true}), Jpeg2000Resized},
      {"JPEG2000_alpha", ImageFormat::kJpeg2000, jpeg2000({.colour = test::Jpeg2000Colour::kRgba}),
       Jpeg2000Resized},
      {"AVIF", ImageFormat::kAvif, avif({.chroma = test::AvifChroma::k420, .quantizer = 20}), AvifResized, 0, true,
       test::CanEncodeAvif},
      {"AVIF_lossless_444", ImageFormat::kAvif, avif({}), AvifResized, 0, true, test::CanEncodeAvif},
      {"AVIF_10_bit_alpha", ImageFormat::kAvif,
       [](const RgbaImage& i) {
         return test::EncodeAvif(test::MakeImage(i.width, i.height,
                                                 [&](uint32_t x, uint32_t y) {
                                                   const test::Rgba p = i.pixel(x, y);
                                                   return test::Rgba{p[0], p[1], p[2], uint8_t(x * 10)};
                                                 }),
                                 {.depth = 10, .chroma = test::AvifChroma::k420, .quantizer = 10});
       },
       AvifResized, 0, true, test::CanEncodeAvif},
      {"AVIF_rotated_mirrored", ImageFormat::kAvif,
       avif({.rotation = 1, .mirror = 0}), AvifResized, 0, true, test::CanEncodeAvif},
      {"HEIC", ImageFormat::kHeic, heic({}), HeicResized},
      {"HEIC_10_bit", ImageFormat::kHeic, heic({.bits = 10, .alpha = false}), HeicResized},
      {"HEIC_rotated", ImageFormat::kHeic, heic({.alpha = false, .orientation = 6}), HeicResized},
      {"JPEGXL", ImageFormat::kJpegXl, jpeg_xl({"-d", "0"}), JpegXlResized, 0, true, test::JxlToolsAvailable, false},
      {"JPEGXL_lossy", ImageFormat::kJpegXl, jpeg_xl({"-d", "1"}), JpegXlResized, 0, true, test::JxlToolsAvailable, false},
      {"JPEGXL_container", ImageFormat::kJpegXl, jpeg_xl({"-d", "0", "--container=1"}), JpegXlResized, 0,
       true, test::JxlToolsAvailable, false},
  };
}

class DecoderContractTest : public ::testing::TestWithParam<FormatRow> {
 protected:
  void SetUp() override {
    if (GetParam().encodable && !GetParam().encodable()) GTEST_SKIP() << "this build cannot write " << FormatName();
  }
  // Few colours, so that every format holds them.
  Bytes Encoded(uint32_t width, uint32_t height) const {
    return GetParam().encode(test::FewColours(width, height, 16));
  }
  std::string FormatName() const { return ImageFormatName(GetParam().format); }
};

TEST_P(DecoderContractTest, IsKnownByItsBytes) {
  const Bytes bytes = Encoded(6, 5);
  EXPECT_EQ(DetectImageFormat(bytes), GetParam().format);
  MemorySource source(bytes);
  EXPECT_EQ(OpenImageDecoder(source, {})->info().format, GetParam().format);
  // The row's name is the format's without spaces, which test names cannot hold.
  std::string name = FormatName();
  std::erase(name, ' ');
  EXPECT_EQ(GetParam().name.substr(0, GetParam().name.find('_')), name);
}

TEST_P(DecoderContractTest, RefusesOnePixelPastTheLimit) {
  const Bytes bytes = Encoded(6, 5);
  EXPECT_EQ(OpenErrorOf(bytes, {.max_pixels = 30}), std::nullopt);
  EXPECT_THAT(OpenErrorOf(bytes, {.max_pixels = 29}),
              FailsSaying(DecodeFailure::kRefusedByLimit,
                          FormatName() + " refused: 6 x 5 pixels exceeds the limit of 29 pixels"));
}

TEST_P(DecoderContractTest, RefusesAHugeSizeFromTheHeaderAlone) {
  const Resized huge = GetParam().resized(Encoded(4, 4), 60000, 60000);
  ASSERT_GT(huge.header_end, 0u);
  EXPECT_THAT(OpenErrorOf(Cut(huge.bytes, huge.header_end)), FailsWith(DecodeFailure::kRefusedByLimit));
}

TEST_P(DecoderContractTest, RefusesAnEmptySizeFromTheHeader) {
  if (!GetParam().holds_zero_size) GTEST_SKIP() << "the header cannot say 0";
  const DecodeFailure expected = GetParam().signature ? DecodeFailure::kCorrupt : DecodeFailure::kUnknownFormat;
  EXPECT_THAT(OpenErrorOf(GetParam().resized(Encoded(4, 4), 0, 4).bytes), FailsWith(expected));
  EXPECT_THAT(OpenErrorOf(GetParam().resized(Encoded(4, 4), 4, 0).bytes), FailsWith(expected));
}

// Truncated at every length, quietly: a library that prints its complaints
// must not write them to the program's stderr.
TEST_P(DecoderContractTest, RefusesAFileCutShortAnywhere) {
  const Bytes bytes = Encoded(24, 16);
  ::testing::internal::CaptureStderr();
  for (size_t length = 0; length + GetParam().spare_tail < bytes.size(); ++length) {
    const Bytes cut = Cut(bytes, length);
    // Too short to show its signature, it is no picture at all.
    const DecodeFailure expected = DetectImageFormat(cut) ? DecodeFailure::kTruncated : DecodeFailure::kUnknownFormat;
    EXPECT_THAT(DecodeErrorOf(cut), FailsWith(expected)) << length << " of " << bytes.size() << " bytes";
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(DecodeErrorOf(Cut(bytes, bytes.size() - GetParam().spare_tail)), std::nullopt);
}

// The other ways to decode give the same picture: scattered pixels, where
// the decoder has them, and straight into a bitmap, where the colours are
// those of the rows (alpha dropped).
TEST_P(DecoderContractTest, EveryWayOfDecodingGivesThePixelsOfTheRows) {
  const Bytes bytes = Encoded(24, 16);
  MemorySource source(bytes);
  const RgbaImage rows = test::DecodeAll(*OpenImageDecoder(source, {}));

  MemorySource again(bytes);
  const auto scattered = test::DecodeAllScattered(*OpenImageDecoder(again, {}));
  if (scattered) {
    EXPECT_EQ(*scattered, rows);
  }

  MemorySource once_more(bytes);
  Bitmap bitmap(static_cast<int32_t>(rows.width), static_cast<int32_t>(rows.height));
  if (OpenImageDecoder(once_more, {})->DecodeInto(bitmap)) {
    for (uint32_t y = 0; y < rows.height; ++y) {
      for (uint32_t x = 0; x < rows.width; ++x) {
        const uint8_t* bgr = bitmap.row(static_cast<int32_t>(y)) + 3 * x;
        const test::Rgba colour = rows.pixel(x, y);
        ASSERT_EQ((test::Rgba{bgr[2], bgr[1], bgr[0]}), (test::Rgba{colour[0], colour[1], colour[2]}))
            << x << "," << y;
      }
    }
  }
}

// A source whose reads fail part way, as a disk error would.
class FailingSource : public MemorySource {
 public:
  FailingSource(std::span<const uint8_t> bytes, uint64_t fail_at) : MemorySource(bytes), fail_at_(fail_at) {}
  size_t Read(void* buffer, size_t size) override {
    if (Position() + size > fail_at_) {
      failed_ = true;
      return MemorySource::Read(buffer, Position() < fail_at_ ? fail_at_ - Position() : 0);
    }
    return MemorySource::Read(buffer, size);
  }
  std::string error() const override { return failed_ ? "Input/output error" : ""; }

 private:
  uint64_t fail_at_;
  bool failed_ = false;
};

TEST_P(DecoderContractTest, ReportsAReadErrorAsSuch) {
  const Bytes bytes = Encoded(24, 16);
  for (const uint64_t fail_at :
       {uint64_t{0}, uint64_t{20}, bytes.size() / 2, bytes.size() - 1 - GetParam().spare_tail}) {
    SCOPED_TRACE(fail_at);
    FailingSource source(bytes, fail_at);
    std::optional<DecodeError> error;
    try {
      test::DecodeAll(*OpenImageDecoder(source, {}));
    } catch (const DecodeError& e) {
      error = e;
    }
    EXPECT_THAT(error, FailsWith(DecodeFailure::kReadError));
  }
}

// A format the table gains is held to the contract too.
TEST(DecoderContractRowsTest, EveryFormatOfTheTableHasItsRows) {
  const std::vector<FormatRow> rows = Formats();
  for (const ImageFormat format : ImageFormats()) {
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const FormatRow& row) { return row.format == format; }))
        << ImageFormatName(format) << " has no rows here";
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, DecoderContractTest, ::testing::ValuesIn(Formats()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pic2bmp
