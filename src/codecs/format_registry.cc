// The one table that knows every format: a new format adds its signature to
// format_registry.h, its row here, and its decoder's file pair beside this
// one.
//
// Where the JPEG, GIF and TIFF decoders come from is the one thing this file
// is compiled two ways for. Linked into the program, their libraries would
// cost every run the time to load and relocate them (libtiff pulls in eight
// codec libraries), though most runs convert a PNG: so the Linux program,
// compiled with PIC2BMP_DECODERS_IN_MODULES, links none of them, and dlopens
// a format's decoder module (libpic2bmp_jpeg.so, ...) when the first picture
// of the format comes. Tests, fuzzers, benchmarks and the Windows program,
// whose libraries are static, link the decoders in.
#include "codecs/format_registry.h"

#include <array>
#include <string>

#include "codecs/bmp_decoder.h"
#include "codecs/decoder_module.h"
#include "codecs/gif_decoder.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/png/png_decoder.h"
#include "codecs/tiff_decoder.h"
#include "platform/program_module.h"

namespace pic2bmp {
namespace {

using Opener = std::unique_ptr<ImageDecoder> (*)(ByteSource& source, const DecodeLimits& limits);

#ifdef PIC2BMP_DECODERS_IN_MODULES

struct ModuleFile {
  const char* format;
  const char* file;
};
constexpr ModuleFile kJpegModule{"JPEG", "libpic2bmp_jpeg.so"};
constexpr ModuleFile kGifModule{"GIF", "libpic2bmp_gif.so"};
constexpr ModuleFile kTiffModule{"TIFF", "libpic2bmp_tiff.so"};

template <const ModuleFile& module>
std::unique_ptr<ImageDecoder> OpenThroughModule(ByteSource& source, const DecodeLimits& limits) {
  // Loaded when the first picture of the format comes, and never unloaded:
  // the decoders it opens and the error handlers its library installs point
  // into its code.
  static const ProgramModule<DecoderModule> loaded = LoadProgramModule<DecoderModule>(
      module.file, kDecoderModuleEntry, std::string("pic2bmp's ") + module.format + " module", PIC2BMP_VERSION);
  if (!loaded.table) {
    throw DecodeError(DecodeFailure::kUnsupported,
                      std::string("this build cannot read ") + module.format + ": " + loaded.problem);
  }
  return loaded.table->open(source, limits);
}

constexpr Opener kOpenJpeg = OpenThroughModule<kJpegModule>;
constexpr Opener kOpenGif = OpenThroughModule<kGifModule>;
constexpr Opener kOpenTiff = OpenThroughModule<kTiffModule>;

#else

constexpr Opener kOpenJpeg = OpenJpegDecoder;
constexpr Opener kOpenGif = OpenGifDecoder;
constexpr Opener kOpenTiff = OpenTiffDecoder;

#endif

struct FormatEntry {
  ImageFormat format;
  const char* name;
  bool (*recognises)(std::span<const uint8_t> head);
  Opener open;
};

constexpr std::array kFormats = {
    FormatEntry{ImageFormat::kPng, "PNG", LooksLikePng, OpenPngDecoder},
    FormatEntry{ImageFormat::kJpeg, "JPEG", LooksLikeJpeg, kOpenJpeg},
    FormatEntry{ImageFormat::kGif, "GIF", LooksLikeGif, kOpenGif},
    FormatEntry{ImageFormat::kBmp, "BMP", LooksLikeBmp, OpenBmpDecoder},
    FormatEntry{ImageFormat::kTiff, "TIFF", LooksLikeTiff, kOpenTiff},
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
