// The program's decoders of the formats whose libraries it does not link:
// each opens the decoder inside the format's module. Tests and fuzzers link
// the decoders themselves instead.
#include <memory>
#include <string>

#include "codecs/decoder_module.h"
#include "codecs/gif_decoder.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/tiff_decoder.h"
#include "platform/program_module.h"

namespace pic2bmp {
namespace {

struct ModuleFormat {
  const char* name;
  const char* file;
};
constexpr ModuleFormat kJpeg{"JPEG", "libpic2bmp_jpeg.so"};
constexpr ModuleFormat kGif{"GIF", "libpic2bmp_gif.so"};
constexpr ModuleFormat kTiff{"TIFF", "libpic2bmp_tiff.so"};

template <const ModuleFormat& format>
std::unique_ptr<ImageDecoder> OpenThroughModule(ByteSource& source, const DecodeLimits& limits) {
  // Loaded when the first picture of the format comes, and kept to the end:
  // the decoders it opens and the handlers its library sets are its code.
  static const ProgramModule<DecoderModule> loaded = LoadProgramModule<DecoderModule>(
      format.file, kDecoderModuleEntry, std::string("pic2bmp's ") + format.name + " module", PIC2BMP_VERSION);
  if (!loaded.table) {
    throw DecodeError(DecodeFailure::kUnsupported,
                      std::string("this build cannot read ") + format.name + ": " + loaded.problem);
  }
  return loaded.table->open(source, limits);
}

}  // namespace

std::unique_ptr<ImageDecoder> OpenJpegDecoder(ByteSource& source, const DecodeLimits& limits) {
  return OpenThroughModule<kJpeg>(source, limits);
}

std::unique_ptr<ImageDecoder> OpenGifDecoder(ByteSource& source, const DecodeLimits& limits) {
  return OpenThroughModule<kGif>(source, limits);
}

std::unique_ptr<ImageDecoder> OpenTiffDecoder(ByteSource& source, const DecodeLimits& limits) {
  return OpenThroughModule<kTiff>(source, limits);
}

}  // namespace pic2bmp
