#include "support/encode_avif.h"

#include <avif/avif.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <stdexcept>
#include <string>
#include <utility>

namespace pic2bmp::test {
namespace {

struct ImageDestroy {
  void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct EncoderDestroy {
  void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};
using ImagePointer = std::unique_ptr<avifImage, ImageDestroy>;

void Check(avifResult result, const char* what) {
  if (result != AVIF_RESULT_OK) throw std::runtime_error(std::string(what) + ": " + avifResultToString(result));
}

// Where the stored pixel (x, y) of a picture of `width` x `height` shows
// once turned anticlockwise by `rotation` quarter turns and then mirrored.
std::pair<uint32_t, uint32_t> Shown(uint32_t x, uint32_t y, uint32_t width, uint32_t height, int rotation,
                                    int mirror) {
  for (int turn = 0; turn < rotation; ++turn) {
    // The right edge becomes the top.
    std::tie(x, y) = std::pair{y, width - 1 - x};
    std::swap(width, height);
  }
  if (mirror == 0) y = height - 1 - y;
  if (mirror == 1) x = width - 1 - x;
  return {x, y};
}

RgbaImage Stored(const RgbaImage& image, int rotation, int mirror) {
  if (rotation <= 0 && mirror < 0) return image;
  const bool sideways = rotation % 2 == 1;
  RgbaImage stored(sideways ? image.height : image.width, sideways ? image.width : image.height);
  for (uint32_t y = 0; y < stored.height; ++y) {
    for (uint32_t x = 0; x < stored.width; ++x) {
      const auto [shown_x, shown_y] = Shown(x, y, stored.width, stored.height, rotation, mirror);
      std::copy_n(image.at(shown_x, shown_y), 4, stored.at(x, y));
    }
  }
  return stored;
}

}  // namespace

RgbaImage AsShown(const RgbaImage& stored, int rotation, int mirror) {
  rotation = rotation < 0 ? 0 : rotation;
  const bool sideways = rotation % 2 == 1;
  RgbaImage shown(sideways ? stored.height : stored.width, sideways ? stored.width : stored.height);
  for (uint32_t y = 0; y < stored.height; ++y) {
    for (uint32_t x = 0; x < stored.width; ++x) {
      const auto [shown_x, shown_y] = Shown(x, y, stored.width, stored.height, rotation, mirror);
      std::copy_n(stored.at(x, y), 4, shown.at(shown_x, shown_y));
    }
  }
  return shown;
}

namespace {

ImagePointer ToYuv(const RgbaImage& image, const AvifOptions& options) {
  static constexpr avifPixelFormat kFormats[] = {AVIF_PIXEL_FORMAT_YUV444, AVIF_PIXEL_FORMAT_YUV422,
                                                 AVIF_PIXEL_FORMAT_YUV420, AVIF_PIXEL_FORMAT_YUV400};
  ImagePointer yuv(avifImageCreate(image.width, image.height, static_cast<uint32_t>(options.depth),
                                   kFormats[static_cast<int>(options.chroma)]));
  if (!yuv) throw std::runtime_error("avifImageCreate failed");
  yuv->yuvRange = options.limited_range ? AVIF_RANGE_LIMITED : AVIF_RANGE_FULL;
  yuv->matrixCoefficients = options.quantizer == 0 && options.chroma == AvifChroma::k444
                                ? avifMatrixCoefficients{AVIF_MATRIX_COEFFICIENTS_IDENTITY}
                                : avifMatrixCoefficients{options.matrix};
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, yuv.get());
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = 8;
  rgb.avoidLibYUV = AVIF_TRUE;
  rgb.pixels = const_cast<uint8_t*>(image.rgba.data());
  rgb.rowBytes = image.width * 4;
  bool opaque = true;
  for (size_t i = 3; i < image.rgba.size(); i += 4) opaque = opaque && image.rgba[i] == 255;
  rgb.ignoreAlpha = opaque;
  if (!opaque && options.premultiplied) {
    // libavif premultiplies as it converts when told the colours are not.
    yuv->alphaPremultiplied = AVIF_TRUE;
  }
  Check(avifImageRGBToYUV(yuv.get(), &rgb), "avifImageRGBToYUV");
  return yuv;
}

}  // namespace

bool CanEncodeAvif() { return avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE) != nullptr; }

std::vector<uint8_t> EncodeAvif(const RgbaImage& image, const AvifOptions& options) {
  std::unique_ptr<avifEncoder, EncoderDestroy> encoder(avifEncoderCreate());
  if (!encoder) throw std::runtime_error("avifEncoderCreate failed");
  encoder->speed = AVIF_SPEED_FASTEST;
  encoder->minQuantizer = encoder->maxQuantizer = options.quantizer;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = options.quantizer;

  const int rotation = options.rotation < 0 ? 0 : options.rotation;
  const RgbaImage stored = options.store_as_given ? image : Stored(image, rotation, options.mirror);
  auto with_transforms = [&](avifImage* yuv) {
    if (options.rotation >= 0) {
      yuv->transformFlags |= AVIF_TRANSFORM_IROT;
      yuv->irot.angle = static_cast<uint8_t>(options.rotation);
    }
    if (options.mirror >= 0) {
      yuv->transformFlags |= AVIF_TRANSFORM_IMIR;
      yuv->imir.mode = static_cast<uint8_t>(options.mirror);
    }
  };

  if (options.grid_columns * options.grid_rows > 1) {
    if (stored.width % options.grid_columns || stored.height % options.grid_rows) {
      throw std::runtime_error("the grid does not divide the picture");
    }
    const uint32_t cell_width = stored.width / options.grid_columns, cell_height = stored.height / options.grid_rows;
    std::vector<ImagePointer> cells;
    std::vector<const avifImage*> cell_pointers;
    for (uint32_t row = 0; row < options.grid_rows; ++row) {
      for (uint32_t column = 0; column < options.grid_columns; ++column) {
        const RgbaImage cell = MakeImage(cell_width, cell_height, [&](uint32_t x, uint32_t y) {
          return stored.pixel(column * cell_width + x, row * cell_height + y);
        });
        cells.push_back(ToYuv(cell, options));
        with_transforms(cells.back().get());
        cell_pointers.push_back(cells.back().get());
      }
    }
    Check(avifEncoderAddImageGrid(encoder.get(), options.grid_columns, options.grid_rows, cell_pointers.data(),
                                  AVIF_ADD_IMAGE_FLAG_SINGLE),
          "avifEncoderAddImageGrid");
  } else {
    const bool sequence = !options.later_frames.empty();
    const ImagePointer first = ToYuv(stored, options);
    with_transforms(first.get());
    Check(avifEncoderAddImage(encoder.get(), first.get(), 1, sequence ? AVIF_ADD_IMAGE_FLAG_NONE : AVIF_ADD_IMAGE_FLAG_SINGLE),
          "avifEncoderAddImage");
    for (const RgbaImage& frame : options.later_frames) {
      const ImagePointer later =
          ToYuv(options.store_as_given ? frame : Stored(frame, rotation, options.mirror), options);
      with_transforms(later.get());
      Check(avifEncoderAddImage(encoder.get(), later.get(), 1, AVIF_ADD_IMAGE_FLAG_NONE), "avifEncoderAddImage");
    }
  }
  avifRWData output = AVIF_DATA_EMPTY;
  Check(avifEncoderFinish(encoder.get(), &output), "avifEncoderFinish");
  std::vector<uint8_t> bytes(output.data, output.data + output.size);
  avifRWDataFree(&output);
  return bytes;
}

}  // namespace pic2bmp::test
