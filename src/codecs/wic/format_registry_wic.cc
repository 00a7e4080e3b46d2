// Which decoder reads a picture on Windows: BMP files are read by our own
// reader, as on every platform; the rest by the Windows Imaging Component.
#include "codecs/bmp_decoder.h"
#include "codecs/format_registry.h"
#include "codecs/wic/wic_decoder.h"

namespace pic2bmp {

const char* ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::kPng: return "PNG";
    case ImageFormat::kJpeg: return "JPEG";
    case ImageFormat::kGif: return "GIF";
    case ImageFormat::kBmp: return "BMP";
    case ImageFormat::kTiff: return "TIFF";
  }
  return "unknown";
}

std::unique_ptr<ImageDecoder> OpenImageDecoder(ByteSource& source, const DecodeLimits& limits) {
  // Enough for the BMP info header size after "BM".
  uint8_t head[32];
  const size_t got = source.Read(head, sizeof head);
  if (!source.error().empty()) throw DecodeError(DecodeFailure::kReadError, "cannot read the file: " + source.error());
  if (!source.Seek(0)) throw DecodeError(DecodeFailure::kReadError, "cannot read the file: seek failed");
  if (got == 0) throw DecodeError(DecodeFailure::kUnknownFormat, "the file is empty");
  if (LooksLikeBmp({head, got})) return OpenBmpDecoder(source, limits);
  return OpenWicDecoder(source, limits);
}

}  // namespace pic2bmp
