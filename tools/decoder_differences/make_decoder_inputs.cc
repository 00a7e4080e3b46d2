// make_decoder_inputs <folder>
// Writes the pictures whose decoding tools/decoder-differences compares,
// each variant a decoder treats in its own way, made by the picture
// libraries as any other program would write them; and beside each,
// <name>.drawn.rgba, the pixels it was made from, in decode_dump's form.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "support/encode_gif.h"
#include "support/encode_jpeg.h"
#include "support/encode_png.h"
#include "support/encode_tiff.h"
#include "support/rgba_image.h"
#include "support/sample_packer.h"
#include "support/stored_png.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace pic2bmp::test;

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

// Only clear or opaque pixels, in few colours, as a GIF holds them.
RgbaImage Cutout() {
  RgbaImage image = FewColours(kWidth, kHeight, 12);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      if ((x * x + y * y) % 7 == 0) image.at(x, y)[3] = 0;
    }
  }
  return image;
}

// The clear pixels all of one colour, which a tRNS chunk can name.
RgbaImage Keyed(RgbaImage image) {
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    if (image.rgba[i + 3] == 0) std::fill_n(&image.rgba[i], 3, uint8_t{1});
  }
  return image;
}

// Grey as the encoders make it: the red channel, to `bits` bits.
RgbaImage Grey(RgbaImage image, int bits = 8) {
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    const int levels = (1 << bits) - 1;
    const auto grey = static_cast<uint8_t>(ScaleSample(image.rgba[i], bits) * 255 / levels);
    std::fill_n(&image.rgba[i], 3, grey);
  }
  return image;
}

// Grey as JPEG's luminance has it.
RgbaImage Luminance(RgbaImage image) {
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    const double y = 0.299 * image.rgba[i] + 0.587 * image.rgba[i + 1] + 0.114 * image.rgba[i + 2];
    std::fill_n(&image.rgba[i], 3, static_cast<uint8_t>(std::lround(y)));
  }
  return image;
}

// Sixteen bits a sample whose high bytes are `image` and whose low bytes
// are all 0xC0: a decoder that rounds rather than keeps the high byte
// shows it in most pixels.
std::vector<uint8_t> Rgba16Png(const RgbaImage& image) {
  PngLayout layout{image.width, image.height, 16, 6, {}, {}, {}};
  for (uint8_t sample : image.rgba) layout.rows.insert(layout.rows.end(), {sample, 0xC0});
  return StoredPng(layout);
}

std::vector<uint8_t> Dump(const RgbaImage& image) {
  std::vector<uint8_t> bytes;
  for (uint32_t value : {image.width, image.height}) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
  }
  bytes.insert(bytes.end(), image.rgba.begin(), image.rgba.end());
  return bytes;
}

std::vector<uint8_t> Be32(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_decoder_inputs <folder>\n", stderr);
    return 64;
  }
  const fs::path folder = argv[1];
  try {
    fs::create_directories(folder);
    const RgbaImage clear = TestPattern(kWidth, kHeight, true);
    const RgbaImage opaque = TestPattern(kWidth, kHeight);
    const RgbaImage few = FewColours(kWidth, kHeight, 40, true);
    const RgbaImage photo = Photo();
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes, const RgbaImage& drawn) {
      WriteFile(folder / name, bytes);
      WriteFile(folder / (name + ".drawn.rgba"), Dump(drawn));
    };

    write("png_rgba.png", EncodePng(clear), clear);
    write("png_rgb.png", EncodePng(opaque, {.colour = PngColour::kRgb}), opaque);
    write("png_palette_trns.png", EncodePng(few, {.colour = PngColour::kPalette}), few);
    write("png_grey_alpha.png", EncodePng(clear, {.colour = PngColour::kGreyAlpha}), Grey(clear));
    write("png_grey_2bit.png", EncodePng(opaque, {.colour = PngColour::kGrey, .bit_depth = 2}), Grey(opaque, 2));
    write("png_interlaced.png", EncodePng(clear, {.interlaced = true}), clear);
    // A gamma of 1.0 beside pixels stored for 2.2: any gamma correction
    // would move every mid-tone.
    write("png_gama.png", WithPngChunksBefore(EncodePng(clear), "IDAT", {{"gAMA", Be32(100000)}}), clear);
    write("png_rgba16.png", Rgba16Png(clear), clear);
    write("png_grey16.png", EncodePng(opaque, {.colour = PngColour::kGrey, .bit_depth = 16}), Grey(opaque));
    write("png_colour_key.png", EncodePng(Keyed(Cutout()), {.colour = PngColour::kRgb, .colour_key = true}),
          Keyed(Cutout()));

    // The transparent index's table colour is the encoder's choice: keyed,
    // it is the clear pixels' one colour.
    const RgbaImage keyed = Keyed(Cutout());
    write("gif_transparent.gif", EncodeGif(keyed), keyed);
    write("gif_interlaced.gif", EncodeGif({GifFrame{.image = keyed, .interlaced = true}}), keyed);
    // A second image cut short after its first codes: only the first is
    // the picture.
    std::vector<uint8_t> damaged = EncodeGif(keyed);
    damaged.pop_back();  // the trailer
    damaged.insert(damaged.end(), {0x2C, 0, 0, 0, 0, 20, 0, 20, 0, 0, 8, 2, 0x00, 0x01, 0, 0x3B});
    write("gif_damaged_second_image.gif", damaged, keyed);

    const RgbaImage opaque_few = FewColours(kWidth, kHeight, 40);
    write("tiff_rgba.tif", EncodeTiff(clear), clear);
    write("tiff_rgb_lzw.tif", EncodeTiff(opaque, {.colour = TiffColour::kRgb, .compression = TiffCompression::kLzw}),
          opaque);
    write("tiff_palette.tif", EncodeTiff(opaque_few, {.colour = TiffColour::kPalette}), opaque_few);
    write("tiff_grey_alpha.tif", EncodeTiff(clear, {.colour = TiffColour::kGreyAlpha}), Grey(clear));
    write("tiff_rgba16_tiled.tif", EncodeTiff(clear, {.bits = 16, .tiled = true}), clear);
    write("tiff_rgba_associated.tif", EncodeTiff(clear, {.associated_alpha = true}), clear);

    write("jpeg_420_smooth.jpg", EncodeJpeg(opaque, {.subsampling = JpegSubsampling::k420}), opaque);
    write("jpeg_444.jpg", EncodeJpeg(photo, {.subsampling = JpegSubsampling::k444}), photo);
    write("jpeg_422.jpg", EncodeJpeg(photo, {.subsampling = JpegSubsampling::k422}), photo);
    write("jpeg_420.jpg", EncodeJpeg(photo, {.subsampling = JpegSubsampling::k420}), photo);
    write("jpeg_420_progressive.jpg", EncodeJpeg(photo, {.subsampling = JpegSubsampling::k420, .progressive = true}),
          photo);
    write("jpeg_grey.jpg", EncodeJpeg(photo, {.colour = JpegColour::kGrey}), Luminance(photo));
    write("jpeg_cmyk.jpg", EncodeJpeg(photo, {.colour = JpegColour::kCmyk}), photo);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_decoder_inputs: %s\n", error.what());
    return 1;
  }
  return 0;
}
