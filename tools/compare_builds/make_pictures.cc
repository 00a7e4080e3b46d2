// make_pictures <folder>
// Writes into <folder> the pictures the test suite's makers write, for
// tools/compare-builds to convert with the Linux program and with
// pic2bmp.exe: every colour type, depth, layout and compression the makers
// take, the variants the decoders treat each in their own way, and damaged
// files and work bombs that must be refused the same way on both systems.
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/byte_order.h"
#include "support/encode_avif.h"
#include "support/encode_bmp.h"
#include "support/encode_ico.h"
#include "support/encode_gif.h"
#include "support/encode_jpeg.h"
#include "support/encode_png.h"
#include "support/encode_pnm.h"
#include "support/encode_qoi.h"
#include "support/encode_tga.h"
#include "support/encode_tiff.h"
#include "support/encode_webp.h"
#include "support/encode_jpeg2000.h"
#include "support/flat_jpeg.h"
#include "support/plain_gif.h"
#include "support/plain_tiff.h"
#include "support/progressive_jpeg.h"
#include "support/rgba_image.h"
#include "support/stored_png.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace pic2bmp::test;
using Bytes = std::vector<uint8_t>;

namespace {

// Odd sizes: no row or block lines up by chance.
constexpr uint32_t kWidth = 61, kHeight = 37;

// Gradients with sharp coloured edges across them: what chroma
// subsampling and its upsampling change most.
RgbaImage Photo() {
  return MakeImage(kWidth, kHeight, [](uint32_t x, uint32_t y) {
    if ((x / 6 + y / 6) % 4 == 0) return Rgba{230, 20, 40, 255};
    if ((x / 6 + y / 6) % 4 == 2) return Rgba{20, 40, 220, 255};
    return Rgba{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 6), static_cast<uint8_t>(128 + x - y), 255};
  });
}

// Only clear or opaque pixels, in few colours, the clear ones all of one
// colour: what a GIF and a tRNS colour key hold.
RgbaImage Keyed() {
  RgbaImage image = FewColours(kWidth, kHeight, 12);
  constexpr Rgba kKey = {1, 1, 1, 0};
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      if ((x * x + y * y) % 7 == 0) std::copy(kKey.begin(), kKey.end(), image.at(x, y));
    }
  }
  return image;
}

Bytes Half(Bytes bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

// The first offset of `marker` in `bytes` from `from` on.
size_t Find(const Bytes& bytes, const Bytes& marker, size_t from = 0) {
  return static_cast<size_t>(std::search(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.end(), marker.begin(),
                                         marker.end()) - bytes.begin());
}

// A PNG whose chunk `type` keeps its data but not its CRC.
Bytes WithBadCrc(Bytes png, const std::string& type) {
  const size_t at = Find(png, Bytes(type.begin(), type.end()));
  const uint32_t length = png[at - 4] << 24 | png[at - 3] << 16 | png[at - 2] << 8 | png[at - 1];
  png[at + 4 + length + 3] ^= 0x01;
  return png;
}

// A TIFF in one of the compressions libtiff takes from other libraries,
// which the suite's TIFF maker does not write, by libtiff straight into
// `path`, in strips of 8 rows: grey from the red channel, 8- or 16-bit
// samples, alpha unassociated; `codec_fields` sets the codec's own fields.
void WriteTiff(const fs::path& path, const RgbaImage& image, uint16_t samples, uint16_t bits, uint16_t compression,
               bool big_endian, const std::function<void(TIFF*)>& codec_fields = {}) {
  TIFF* tif = TIFFOpen(path.c_str(), big_endian ? "wb" : "wl");
  if (!tif) throw std::runtime_error("libtiff cannot write " + path.string());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples < 3 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  if (samples == 2 || samples == 4) {
    const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
  }
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (codec_fields) codec_fields(tif);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
  bool written = true;
  for (uint32_t y = 0; y < image.height; ++y) {
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* pixel = image.at(x, y);
      for (uint16_t s = 0; s < samples; ++s) {
        const uint8_t value = samples < 3 && s == 1 ? pixel[3] : pixel[s];
        // 16-bit samples in the machine's byte order, which libtiff swaps
        // for a big-endian file.
        const uint16_t wide = static_cast<uint16_t>(value * 257);
        row.resize(row.size() + bits / 8);
        if (bits == 8) row.back() = value;
        else std::memcpy(row.data() + row.size() - 2, &wide, 2);
      }
    }
    written &= TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  if (!written) throw std::runtime_error("libtiff refused to write " + path.string());
}

// The file at `path` with every 61st byte of its middle third flipped: in
// the strips, which libtiff writes before the directory.
Bytes Damaged(const fs::path& path) {
  Bytes bytes = ReadFile(path);
  for (size_t at = bytes.size() / 3; at < bytes.size() * 2 / 3; at += 61) bytes[at] ^= 0x5A;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_pictures <folder>\n", stderr);
    return 64;
  }
  const fs::path folder = argv[1];
  try {
    fs::create_directories(folder);
    const auto write = [&](const std::string& name, const Bytes& bytes) { WriteFile(folder / name, bytes); };
    const RgbaImage clear = TestPattern(kWidth, kHeight, true);
    const RgbaImage opaque = TestPattern(kWidth, kHeight);
    const RgbaImage photo = Photo();
    const RgbaImage keyed = Keyed();

    // PNG: every colour type at every depth it allows, plain and interlaced.
    struct PngKind {
      const char* name;
      PngColour colour;
      std::vector<int> depths;
    };
    const PngKind png_kinds[] = {{"grey", PngColour::kGrey, {1, 2, 4, 8, 16}},
                                 {"grey_alpha", PngColour::kGreyAlpha, {8, 16}},
                                 {"rgb", PngColour::kRgb, {8, 16}},
                                 {"rgba", PngColour::kRgba, {8, 16}},
                                 {"palette", PngColour::kPalette, {1, 2, 4, 8}}};
    for (const PngKind& kind : png_kinds) {
      for (int depth : kind.depths) {
        const bool grey = kind.colour == PngColour::kGrey || kind.colour == PngColour::kGreyAlpha;
        const RgbaImage image = grey ? GreyLevels(kWidth, kHeight, depth, kind.colour == PngColour::kGreyAlpha)
                                : kind.colour == PngColour::kPalette
                                    ? FewColours(kWidth, kHeight, 1u << std::min(depth, 7), true)
                                    : kind.colour == PngColour::kRgb ? opaque : clear;
        for (bool interlaced : {false, true}) {
          write("png_" + std::string(kind.name) + std::to_string(depth) + (interlaced ? "_adam7" : "") + ".png",
                EncodePng(image, {.colour = kind.colour, .bit_depth = depth, .interlaced = interlaced}));
        }
      }
    }
    write("png_rgb_colour_key.png", EncodePng(keyed, {.colour = PngColour::kRgb, .colour_key = true}));
    write("png_gama.png", WithPngChunksBefore(EncodePng(clear), "IDAT", {{"gAMA", {0, 1, 0x86, 0xA0}}}));
    write("png_animated.png", EncodeApng(clear, opaque));
    const Bytes png = EncodePng(clear);
    write("png_bad_idat_crc.png", WithBadCrc(png, "IDAT"));
    write("png_bad_ihdr_crc.png", WithBadCrc(png, "IHDR"));
    write("png_half.png", Half(png));
    write("png_damaged_stream.png", WithPngChunk(png, "IDAT", [](Bytes& data) { data[data.size() / 3] ^= 0x55; }));
    write("png_declares_65536_square.png", StoredPng({65536, 65536, 8, 0, {}, {}, Bytes(65536)}));
    write("png_100000_texts.png",
          WithPngChunksBefore(png, "IDAT", std::vector<PngChunk>(100000, {"tEXt", {'C', 0, 'x'}})));

    // JPEG: every subsampling, baseline and progressive, grey and CMYK.
    const std::pair<const char*, JpegSubsampling> subsamplings[] = {{"444", JpegSubsampling::k444},
                                                                    {"422", JpegSubsampling::k422},
                                                                    {"420", JpegSubsampling::k420},
                                                                    {"440", JpegSubsampling::k440},
                                                                    {"411", JpegSubsampling::k411}};
    for (const auto& [name, subsampling] : subsamplings) {
      for (bool progressive : {false, true}) {
        write("jpeg_" + std::string(name) + (progressive ? "_progressive" : "") + ".jpg",
              EncodeJpeg(photo, {.subsampling = subsampling, .progressive = progressive}));
      }
    }
    write("jpeg_420_smooth_q50.jpg", EncodeJpeg(opaque, {.quality = 50, .subsampling = JpegSubsampling::k420}));
    write("jpeg_grey.jpg", EncodeJpeg(photo, {.colour = JpegColour::kGrey}));
    write("jpeg_cmyk.jpg", EncodeJpeg(photo, {.colour = JpegColour::kCmyk}));
    const auto levels = [](uint32_t bx, uint32_t by) {
      return std::array<uint8_t, 3>{static_cast<uint8_t>(30 + bx * 40), static_cast<uint8_t>(100 + by * 20),
                                    static_cast<uint8_t>(160 - bx * 10)};
    };
    write("jpeg_flat_blocks.jpg", FlatJpeg(5, 3, false, levels));
    write("jpeg_flat_blocks_grey.jpg", FlatJpeg(5, 3, true, levels));
    write("jpeg_883_scans.jpg", EncodeManyScanJpeg(2048, 2048, 21));
    write("jpeg_2647_scans.jpg", EncodeManyScanJpeg(2048, 2048, 63));
    write("jpeg_progressive_6800_square.jpg", EncodeManyScanJpeg(6800, 6800, 1));
    const Bytes jpeg = EncodeJpeg(photo, {.subsampling = JpegSubsampling::k420});
    write("jpeg_half.jpg", Half(jpeg));
    Bytes damaged_jpeg = jpeg;
    for (size_t at = Find(jpeg, {0xFF, 0xDA}) + 20; at < jpeg.size() - 2; at += 97) damaged_jpeg[at] ^= 0x5A;
    write("jpeg_damaged_scan.jpg", damaged_jpeg);
    // The frame header declares 65500 x 65500: as it is, and behind a stray
    // byte that a walk over the segments would stop at.
    Bytes huge_jpeg = FlatJpeg(1, 1, false, levels);
    const size_t frame = Find(huge_jpeg, {0xFF, 0xC0});
    PutBe(huge_jpeg, frame + 5, 65500, 2);
    PutBe(huge_jpeg, frame + 7, 65500, 2);
    write("jpeg_declares_65500_square.jpg", huge_jpeg);
    huge_jpeg.insert(huge_jpeg.begin() + static_cast<ptrdiff_t>(frame), 0x00);
    write("jpeg_declares_65500_square_after_a_stray_byte.jpg", huge_jpeg);

    // GIF: one frame, interlaced, its own colours, smaller than its screen,
    // several frames, and written without giflib.
    write("gif_transparent.gif", EncodeGif(keyed));
    write("gif_interlaced.gif", EncodeGif({GifFrame{.image = keyed, .interlaced = true}}));
    write("gif_local_colours.gif", EncodeGif({GifFrame{.image = keyed, .local_colours = true}}));
    write("gif_frame_inside_its_screen.gif",
          EncodeGif({GifFrame{.image = FewColours(50, 50, 7), .left = 25}}, {.screen_width = 75, .screen_height = 50}));
    write("gif_three_frames.gif", EncodeGif({GifFrame{.image = keyed}, GifFrame{.image = FewColours(20, 10, 3)},
                                             GifFrame{.image = FewColours(5, 5, 2), .left = 3, .top = 4}}));
    GifLayout plain{9, 4, Bytes(256 * 3), {}, 0};
    for (uint32_t i = 0; i < 9 * 4; ++i) plain.indices.push_back(static_cast<uint8_t>(i % 5));
    for (size_t i = 0; i < plain.palette.size(); ++i) plain.palette[i] = static_cast<uint8_t>(i * 7);
    write("gif_plain.gif", PlainGif(plain));
    Bytes no_colours = PlainGif(plain);
    no_colours[10] &= 0x7F;
    no_colours.erase(no_colours.begin() + 13, no_colours.begin() + 13 + 256 * 3);
    write("gif_no_colour_table.gif", no_colours);
    Bytes damaged_gif = EncodeGif(keyed);
    damaged_gif.pop_back();  // the trailer: a second image cut short after its first codes
    damaged_gif.insert(damaged_gif.end(), {0x2C, 0, 0, 0, 0, 20, 0, 20, 0, 0, 8, 2, 0x00, 0x01, 0, 0x3B});
    write("gif_damaged_second_image.gif", damaged_gif);
    write("gif_half.gif", Half(EncodeGif(keyed)));
    write("gif_largest_screen.gif",
          EncodeGif({{.image = FewColours(8, 8, 3)}}, {.screen_width = 65535, .screen_height = 65535}));
    std::vector<GifFrame> huge_frames(10, GifFrame{.image = FewColours(8, 8, 3)});
    Bytes huge_gif = EncodeGif(huge_frames);
    // Each frame's descriptor: its separator and its place in the corner.
    for (size_t at = Find(huge_gif, {0x2C, 0, 0, 0, 0}, 13); at < huge_gif.size();
         at = Find(huge_gif, {0x2C, 0, 0, 0, 0}, at + 1)) {
      PutLe(huge_gif, at + 5, 16385, 2);
      PutLe(huge_gif, at + 7, 16385, 2);
    }
    write("gif_ten_frames_of_16385_square.gif", huge_gif);

    // TIFF: every colour at every depth, each compression in both byte
    // orders, tiles, planes, orientations and associated alpha.
    struct TiffKind {
      const char* name;
      TiffColour colour;
      std::vector<int> depths;
    };
    const TiffKind tiff_kinds[] = {{"grey", TiffColour::kGrey, {1, 2, 4, 8, 16}},
                                   {"grey_alpha", TiffColour::kGreyAlpha, {8, 16}},
                                   {"rgb", TiffColour::kRgb, {8, 16}},
                                   {"rgba", TiffColour::kRgba, {8, 16}},
                                   {"palette", TiffColour::kPalette, {1, 2, 4, 8}}};
    const std::pair<const char*, TiffCompression> compressions[] = {{"none", TiffCompression::kNone},
                                                                    {"lzw", TiffCompression::kLzw},
                                                                    {"deflate", TiffCompression::kDeflate},
                                                                    {"packbits", TiffCompression::kPackBits}};
    for (const TiffKind& kind : tiff_kinds) {
      for (int depth : kind.depths) {
        const bool grey = kind.colour == TiffColour::kGrey || kind.colour == TiffColour::kGreyAlpha;
        const RgbaImage image = grey ? GreyLevels(kWidth, kHeight, depth, kind.colour == TiffColour::kGreyAlpha)
                                : kind.colour == TiffColour::kPalette ? FewColours(kWidth, kHeight, 1u << depth)
                                : kind.colour == TiffColour::kRgb      ? opaque
                                                                       : clear;
        for (const auto& [compression_name, compression] : compressions) {
          for (bool big_endian : {false, true}) {
            write("tiff_" + std::string(kind.name) + std::to_string(depth) + "_" + compression_name +
                      (big_endian ? "_mm" : "_ii") + ".tif",
                  EncodeTiff(image, {.colour = kind.colour, .bits = depth, .compression = compression,
                                     .big_endian = big_endian}));
          }
        }
        write("tiff_" + std::string(kind.name) + std::to_string(depth) + "_tiled.tif",
              EncodeTiff(image, {.colour = kind.colour, .bits = depth, .tiled = true}));
        if (kind.colour != TiffColour::kPalette && kind.colour != TiffColour::kGrey) {
          write("tiff_" + std::string(kind.name) + std::to_string(depth) + "_planes.tif",
                EncodeTiff(image, {.colour = kind.colour, .bits = depth, .separate_planes = true}));
        }
      }
    }
    for (uint16_t orientation = 1; orientation <= 4; ++orientation) {
      write("tiff_rgba_orientation" + std::to_string(orientation) + ".tif",
            EncodeTiff(clear, {.orientation = orientation}));
    }
    write("tiff_rgba_associated.tif", EncodeTiff(clear, {.associated_alpha = true}));
    write("tiff_rgba16_associated_planes.tif",
          EncodeTiff(clear, {.bits = 16, .separate_planes = true, .associated_alpha = true}));
    write("tiff_rgb_one_strip.tif", EncodeTiff(opaque, {.colour = TiffColour::kRgb, .one_strip = true}));
    write("tiff_plain.tif", PlainTiff(clear, true));
    write("tiff_blank_fax.tif", EncodeBlankFaxTiff(700, 600));
    write("tiff_strip_claims_2_gb.tif", EncodeTiffClaimingALargeStrip(16384, 256, 247));
    write("tiff_half.tif", Half(EncodeTiff(opaque, {.colour = TiffColour::kRgb, .compression = TiffCompression::kLzw})));

    // TIFF in the compressions of other libraries, which the Windows
    // program's libtiff is built with as Debian's is: LZMA, ZSTD, WebP
    // lossless and lossy, and LERC with its Deflate and ZSTD passes; and
    // damaged, each codec's errors.
    const auto set = [](uint32_t tag, int value) { return [=](TIFF* tif) { TIFFSetField(tif, tag, value); }; };
    struct CodecPicture {
      const char* name;
      const RgbaImage& image;
      uint16_t samples, bits, compression;
      bool big_endian;
      std::function<void(TIFF*)> codec_fields;
    };
    const RgbaImage grey = GreyLevels(kWidth, kHeight, 8, true);
    const CodecPicture codec_pictures[] = {
        {"rgb8_lzma_ii", opaque, 3, 8, COMPRESSION_LZMA, false, {}},
        {"grey16_lzma_mm", grey, 1, 16, COMPRESSION_LZMA, true, set(TIFFTAG_LZMAPRESET, 9)},
        {"rgba8_zstd_ii", clear, 4, 8, COMPRESSION_ZSTD, false, {}},
        {"rgb16_zstd_mm", opaque, 3, 16, COMPRESSION_ZSTD, true, set(TIFFTAG_ZSTD_LEVEL, 19)},
        {"rgb8_webp_lossless", photo, 3, 8, COMPRESSION_WEBP, false, set(TIFFTAG_WEBP_LOSSLESS, 1)},
        {"rgba8_webp_lossless", clear, 4, 8, COMPRESSION_WEBP, false, set(TIFFTAG_WEBP_LOSSLESS, 1)},
        {"rgb8_webp_lossy", photo, 3, 8, COMPRESSION_WEBP, false, set(TIFFTAG_WEBP_LEVEL, 60)},
        {"rgba8_webp_lossy", clear, 4, 8, COMPRESSION_WEBP, true, set(TIFFTAG_WEBP_LEVEL, 90)},
        {"grey_alpha8_lerc", grey, 2, 8, COMPRESSION_LERC, false, {}},
        {"rgb8_lerc_deflate", opaque, 3, 8, COMPRESSION_LERC, false,
         set(TIFFTAG_LERC_ADD_COMPRESSION, LERC_ADD_COMPRESSION_DEFLATE)},
        {"rgba16_lerc_zstd_mm", clear, 4, 16, COMPRESSION_LERC, true,
         set(TIFFTAG_LERC_ADD_COMPRESSION, LERC_ADD_COMPRESSION_ZSTD)},
    };
    for (const CodecPicture& picture : codec_pictures) {
      const fs::path path = folder / ("tiff_" + std::string(picture.name) + ".tif");
      WriteTiff(path, picture.image, picture.samples, picture.bits, picture.compression, picture.big_endian,
                picture.codec_fields);
      write("tiff_" + std::string(picture.name) + "_damaged.tif", Damaged(path));
    }

    // BMP: every depth and compression, every header, bottom-up and
    // top-down.
    const RgbaImage two = FewColours(kWidth, kHeight, 2), sixteen = FewColours(kWidth, kHeight, 16),
                    many = FewColours(kWidth, kHeight, 200);
    write("bmp1.bmp", EncodeBmp(two, {.bits = 1}));
    write("bmp4.bmp", EncodeBmp(sixteen, {.bits = 4}));
    write("bmp4_rle.bmp", EncodeBmp(sixteen, {.bits = 4, .compression = BmpCompression::kRle4}));
    write("bmp8.bmp", EncodeBmp(many, {.bits = 8}));
    write("bmp8_rle.bmp", EncodeBmp(many, {.bits = 8, .compression = BmpCompression::kRle8}));
    write("bmp8_short_palette.bmp", EncodeBmp(many, {.bits = 8, .colours_used = 200}));
    write("bmp16.bmp", EncodeBmp(opaque, {.bits = 16}));
    write("bmp16_565.bmp", EncodeBmp(opaque, {.bits = 16, .compression = BmpCompression::kBitfields,
                                              .masks = {0xF800, 0x07E0, 0x001F, 0}}));
    for (uint32_t header : {12u, 40u, 52u, 56u, 108u, 124u}) {
      write("bmp24_header" + std::to_string(header) + ".bmp", EncodeBmp(opaque, {.header_size = header}));
    }
    write("bmp24_top_down.bmp", EncodeBmp(opaque, {.top_down = true}));
    write("bmp32.bmp", EncodeBmp(opaque, {.bits = 32}));
    write("bmp32_alpha.bmp", EncodeBmp(clear, {.bits = 32, .header_size = 56, .masks = {0, 0, 0, 0xFF000000}}));
    write("bmp32_alpha_bitfields.bmp",
          EncodeBmp(clear, {.bits = 32, .compression = BmpCompression::kAlphaBitfields, .header_size = 56,
                            .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}}));
    write("bmp_half.bmp", Half(EncodeBmp(opaque)));

    // ICO and CUR: BMP entries of every depth, with their AND masks and a
    // 32-bit alpha (and one whose alpha is all 0), PNG entries, a directory
    // to choose from, and a cut file.
    {
      const RgbaImage holes = MakeImage(kWidth, kHeight, [&](uint32_t x, uint32_t y) {
        Rgba p = opaque.pixel(x, y);
        if ((x + 2 * y) % 5 == 0) p[3] = 0;
        return p;
      });
      const RgbaImage few_holes = MakeImage(kWidth, kHeight, [&](uint32_t x, uint32_t y) {
        Rgba p = sixteen.pixel(x, y);
        if ((x + 2 * y) % 5 == 0) p[3] = 0;
        return p;
      });
      write("ico_bmp1.ico", EncodeIco({BmpIconEntry(two, {.bits = 1})}));
      write("ico_bmp4.ico", EncodeIco({BmpIconEntry(few_holes, {.bits = 4})}));
      write("ico_bmp8.ico", EncodeIco({BmpIconEntry(few_holes, {.bits = 8})}));
      write("ico_bmp16.ico", EncodeIco({BmpIconEntry(holes, {.bits = 16})}));
      write("ico_bmp24.ico", EncodeIco({BmpIconEntry(holes, {.bits = 24})}));
      write("ico_bmp32.ico", EncodeIco({BmpIconEntry(clear, {.bits = 32})}));
      IconEntry no_alpha = BmpIconEntry(holes, {.bits = 32});
      for (size_t pixel = 0; pixel < size_t{kWidth} * kHeight; ++pixel) no_alpha.data[40 + 4 * pixel + 3] = 0;
      write("ico_bmp32_alpha_all_zero.ico", EncodeIco({no_alpha}));
      write("ico_png.ico", EncodeIco({PngIconEntry(clear)}));
      write("ico_png_adam7.ico", EncodeIco({PngIconEntry(clear, {.interlaced = true})}));
      const Bytes choice = EncodeIco({BmpIconEntry(FewColours(16, 16, 3), {.bits = 4}), PngIconEntry(clear),
                                      BmpIconEntry(holes, {.bits = 24})});
      write("ico_choice.ico", choice);
      write("ico_half.ico", Half(EncodeIco({BmpIconEntry(holes, {.bits = 24})})));
      write("cur_bmp24.cur", EncodeIco({BmpIconEntry(holes, {.bits = 24})}, 2));
      write("cur_png.cur", EncodeIco({PngIconEntry(clear)}, 2));
    }
    // Netpbm's, QOI and TGA, decoded by our own code: every type and depth,
    // both origins and directions, runs, damaged and cut short.
    write("pnm_plain.pbm", EncodePnm(photo, {.type = 1}));
    write("pnm_raw.pbm", EncodePnm(photo, {.type = 4}));
    write("pnm_plain.pgm", EncodePnm(photo, {.type = 2, .maxval = 1000}));
    write("pnm_raw4.pgm", EncodePnm(photo, {.type = 5, .maxval = 15}));
    write("pnm_raw16.pgm", EncodePnm(photo, {.type = 5, .maxval = 65535}));
    write("pnm_plain.ppm", EncodePnm(photo, {.type = 3, .comment = "a comment"}));
    write("pnm_raw.ppm", EncodePnm(photo));
    write("pnm_raw100.ppm", EncodePnm(photo, {.maxval = 100}));
    write("pnm_half.ppm", Half(EncodePnm(photo)));
    write("pam_rgba.pam", EncodePnm(clear, {.type = 7}));
    write("pam_rgba16.pam", EncodePnm(clear, {.type = 7, .maxval = 65535}));
    write("pam_grey_alpha.pam", EncodePnm(clear, {.type = 7, .maxval = 15, .tuple_type = "GRAYSCALE_ALPHA"}));
    write("pam_bw.pam", EncodePnm(photo, {.type = 7, .maxval = 1, .tuple_type = "BLACKANDWHITE"}));
    write("pam_half.pam", Half(EncodePnm(clear, {.type = 7})));
    write("qoi_rgba.qoi", EncodeQoi(clear));
    write("qoi_rgb.qoi", EncodeQoi(photo, 3, 1));
    write("qoi_keyed.qoi", EncodeQoi(keyed));
    write("qoi_half.qoi", Half(EncodeQoi(clear)));
    {
      using K = TgaKind;
      const std::pair<const char*, TgaOptions> tgas[] = {
          {"tga32", {}},
          {"tga32_rle", {.run_length = true}},
          {"tga32_top_down_right_to_left", {.top_down = true, .right_to_left = true}},
          {"tga32_rle_top_down", {.run_length = true, .top_down = true}},
          {"tga32_no_alpha_bits", {.alpha_bits = 0}},
          {"tga24", {.bits = 24, .id = "an ID"}},
          {"tga24_rle_right_to_left", {.bits = 24, .run_length = true, .right_to_left = true}},
          {"tga16", {.bits = 16}},
          {"tga16_rle_no_alpha_bit", {.bits = 16, .run_length = true, .alpha_bits = 0}},
          {"tga15", {.bits = 15}},
          {"tga_grey", {.kind = K::kGrey}},
          {"tga_grey_rle", {.kind = K::kGrey, .run_length = true}},
      };
      for (const auto& [name, options] : tgas) {
        write(std::string(name) + ".tga", EncodeTga(options.kind == K::kGrey ? photo : clear, options));
      }
      const RgbaImage mapped = FewColours(kWidth, kHeight, 200, true);
      write("tga_mapped24.tga", EncodeTga(mapped, {.kind = K::kColourMapped, .map_first = 20}));
      write("tga_mapped32_rle.tga", EncodeTga(mapped, {.kind = K::kColourMapped, .map_bits = 32, .run_length = true}));
      write("tga_mapped16.tga", EncodeTga(mapped, {.kind = K::kColourMapped, .map_bits = 16}));
      write("tga_half.tga", Half(EncodeTga(clear, {.run_length = true})));
    }
    // WebP: lossy and lossless, with alpha and without, an animation whose
    // first frame lies inside its canvas, cut short and damaged; libwebp's
    // lossy decoding is the same on both systems, its SIMD code and the
    // colour conversion's included.
    write("webp_lossy.webp", EncodeWebp(photo, {.quality = 75}));
    write("webp_lossy_alpha.webp", EncodeWebp(clear));
    write("webp_lossless.webp", EncodeWebp(clear, {.lossless = true}));
    write("webp_lossless_opaque.webp", EncodeWebp(opaque, {.lossless = true}));
    write("webp_animated.webp",
          WebpAnimation({{.still = EncodeWebp(FewColours(30, 20, 9, true), {.lossless = true}), .left = 10, .top = 6},
                         {.still = EncodeWebp(photo)}},
                        {.canvas_width = kWidth, .canvas_height = kHeight}));
    write("webp_half.webp", Half(EncodeWebp(photo)));
    Bytes damaged_webp = EncodeWebp(photo);
    for (size_t at = 40; at < damaged_webp.size(); at += 53) damaged_webp[at] ^= 0x5A;
    write("webp_damaged.webp", damaged_webp);

    // JPEG 2000: grey, RGB, with alpha, deep and shallow, signed, a bare
    // codestream, tiles and the lossy wavelet in layers (floating point in
    // OpenJPEG, compiled alike on both systems); subsampled chroma, which is
    // refused; cut short and damaged.
    write("jpeg2000_grey.jp2", EncodeJpeg2000(GreyLevels(kWidth, kHeight, 8), {.colour = Jpeg2000Colour::kGrey}));
    write("jpeg2000_grey_alpha4.jp2",
          EncodeJpeg2000(GreyLevels(kWidth, kHeight, 4, true), {.colour = Jpeg2000Colour::kGreyAlpha, .bits = 4}));
    write("jpeg2000_rgb.jp2", EncodeJpeg2000(photo));
    write("jpeg2000_rgba16.jp2", EncodeJpeg2000(clear, {.colour = Jpeg2000Colour::kRgba, .bits = 16}));
    write("jpeg2000_rgb12_signed.j2k", EncodeJpeg2000(photo, {.codestream = true, .bits = 12, .is_signed = true}));
    write("jpeg2000_tiled.jp2", EncodeJpeg2000(opaque, {.tile = 32}));
    write("jpeg2000_lossy_layers.jp2",
          EncodeJpeg2000(clear, {.colour = Jpeg2000Colour::kRgba, .lossy = true, .layers = 4}));
    write("jpeg2000_subsampled.jp2", EncodeJpeg2000(photo, {.subsampling = 2}));
    write("jpeg2000_half.jp2", Half(EncodeJpeg2000(photo)));
    Bytes damaged_jpeg2000 = EncodeJpeg2000(photo, {.lossy = true});
    for (size_t at = damaged_jpeg2000.size() / 2; at < damaged_jpeg2000.size() - 2; at += 41) {
      damaged_jpeg2000[at] ^= 0x5A;
    }
    write("jpeg2000_damaged.jp2", damaged_jpeg2000);

    // AVIF, by libavif with aom (the Windows program's libavif decodes only):
    // every depth and chroma sampling, both ranges, alpha straight and
    // premultiplied, each rotation and mirroring, a grid, a sequence, a
    // picture large enough for dav1d to spread over its threads, and a file
    // damaged and one cut short.
    if (CanEncodeAvif()) {
      const auto large = [](uint32_t width, uint32_t height, bool alpha) {
        return MakeImage(width, height, [=](uint32_t x, uint32_t y) {
          const uint8_t a = alpha ? static_cast<uint8_t>((x + 2 * y) % 256) : 255;
          if ((x / 23 + y / 17) % 5 == 0) return Rgba{230, 20, 40, a};
          return Rgba{static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(y * 255 / height),
                      static_cast<uint8_t>((x ^ y) & 0xFF), a};
        });
      };
      write("avif8_420.avif", EncodeAvif(photo, {.chroma = AvifChroma::k420, .quantizer = 20}));
      write("avif8_444_lossless.avif", EncodeAvif(photo));
      write("avif10_422.avif", EncodeAvif(photo, {.depth = 10, .chroma = AvifChroma::k422, .quantizer = 20}));
      write("avif12_444.avif", EncodeAvif(photo, {.depth = 12, .quantizer = 10}));
      write("avif8_grey.avif", EncodeAvif(opaque, {.chroma = AvifChroma::k400, .quantizer = 10}));
      write("avif10_grey.avif", EncodeAvif(opaque, {.depth = 10, .chroma = AvifChroma::k400}));
      write("avif8_420_limited_bt709.avif",
            EncodeAvif(photo, {.chroma = AvifChroma::k420, .quantizer = 20, .limited_range = true, .matrix = 1}));
      write("avif8_alpha_420.avif", EncodeAvif(clear, {.chroma = AvifChroma::k420, .quantizer = 20}));
      write("avif10_alpha.avif", EncodeAvif(clear, {.depth = 10, .quantizer = 10}));
      write("avif8_premultiplied.avif", EncodeAvif(clear, {.quantizer = 10, .premultiplied = true}));
      for (int rotation = 0; rotation < 4; ++rotation) {
        for (int mirror = -1; mirror < 2; ++mirror) {
          write("avif_irot" + std::to_string(rotation) + "_imir" + std::to_string(mirror) + ".avif",
                EncodeAvif(photo, {.chroma = AvifChroma::k420, .quantizer = 20, .rotation = rotation, .mirror = mirror,
                                   .store_as_given = true}));
        }
      }
      write("avif_grid_3x2.avif",
            EncodeAvif(large(192, 128, true), {.chroma = AvifChroma::k420, .quantizer = 20, .grid_columns = 3,
                                              .grid_rows = 2}));
      write("avif_large_threads.avif", EncodeAvif(large(1283, 721, false), {.chroma = AvifChroma::k420,
                                                                           .quantizer = 30}));
      write("avif_sequence.avif", EncodeAvif(photo, {.quantizer = 20, .later_frames = {opaque, clear}}));
      const Bytes sound = EncodeAvif(large(200, 150, true), {.chroma = AvifChroma::k420, .quantizer = 20});
      write("avif_half.avif", Half(sound));
      Bytes damaged = sound;
      for (size_t at = damaged.size() / 2; at < damaged.size(); at += 7) damaged[at] ^= 0x5A;
      write("avif_damaged.avif", damaged);
      // Whose header gives another size than the frame's: scaled by a
      // libavif with libyuv, refused by one without; refused by both here.
      const auto resized = [](Bytes avif, uint32_t size) {
        const uint8_t ispe[] = {'i', 's', 'p', 'e'};
        for (auto at = avif.begin(); (at = std::search(at, avif.end(), ispe, ispe + 4)) != avif.end(); ++at) {
          PutBe(avif, static_cast<size_t>(at - avif.begin()) + 8, size, 4);
          PutBe(avif, static_cast<size_t>(at - avif.begin()) + 12, size, 4);
        }
        return avif;
      };
      const Bytes square = EncodeAvif(large(64, 64, true), {.quantizer = 20});
      write("avif_header_larger_than_frame.avif", resized(square, 96));
      write("avif_header_smaller_than_frame.avif", resized(square, 32));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_pictures: %s\n", error.what());
    return 1;
  }
  return 0;
}
