// The one table that knows every format: a new format adds its signature to
// format_registry.h, its row here, and its decoder's file pair beside this
// one.
#include "codecs/format_registry.h"

#include <array>
#include <cstring>

#include "codecs/bmp_decoder.h"
#include "codecs/gif_decoder.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/png/png_decoder.h"
#include "codecs/png/png_isal_decoder.h"
#include "codecs/tiff_decoder.h"

namespace pic2bmp {
namespace {

struct FormatEntry {
  ImageFormat format;
  const char* name;
  bool (*recognises)(std::span<const uint8_t> head);
  std::unique_ptr<ImageDecoder> (*open)(ByteSource& source, const DecodeLimits& limits);
};

constexpr std::array kFormats = {
    FormatEntry{ImageFormat::kPng, "PNG", LooksLikePng, OpenPngIsalDecoder},
    FormatEntry{ImageFormat::kJpeg, "JPEG", LooksLikeJpeg, OpenJpegDecoder},
    FormatEntry{ImageFormat::kGif, "GIF", LooksLikeGif, OpenGifDecoder},
    FormatEntry{ImageFormat::kBmp, "BMP", LooksLikeBmp, OpenBmpDecoder},
    FormatEntry{ImageFormat::kTiff, "TIFF", LooksLikeTiff, OpenTiffDecoder},
};

}  // namespace

const char* ImageFormatName(ImageFormat format) {
  for (const auto& entry : kFormats) {
    if (entry.format == format) return entry.name;
  }
  return "unknown";
}

std::optional<ImageFormat> DetectImageFormat(std::span<const uint8_t> head) {
  for (const auto& entry : kFormats) {
    if (entry.recognises(head)) return entry.format;
  }
  return std::nullopt;
}

std::unique_ptr<ImageDecoder> OpenImageDecoder(ByteSource& source, const DecodeLimits& limits) {
  // Enough for every signature, and for the BMP info header size after "BM".
  uint8_t head[32];
  const size_t got = source.Read(head, sizeof head);
  if (!source.error().empty()) throw DecodeError(DecodeFailure::kReadError, "cannot read the file: " + source.error());
  if (!source.Seek(0)) throw DecodeError(DecodeFailure::kReadError, "cannot read the file: seek failed");
  const auto format = DetectImageFormat({head, got});
  if (!format) {
    throw DecodeError(DecodeFailure::kUnknownFormat,
                      got == 0 ? "the file is empty" : "not a picture in a format this program reads");
  }
  for (const auto& entry : kFormats) {
    if (entry.format == *format) return entry.open(source, limits);
  }
  throw DecodeError(DecodeFailure::kUnknownFormat, "not a picture in a format this program reads");
}

}  // namespace pic2bmp
