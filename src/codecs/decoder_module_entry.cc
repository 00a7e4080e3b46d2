// The entry of one decoder module, built once for each: the build names the
// decoder the module holds in PIC2BMP_MODULE_DECODER.
#include "codecs/decoder_module.h"

namespace pic2bmp {

std::unique_ptr<ImageDecoder> PIC2BMP_MODULE_DECODER(ByteSource& source, const DecodeLimits& limits);

}  // namespace pic2bmp

extern "C" const pic2bmp::DecoderModule* pic2bmp_decoder_module() {
  static const pic2bmp::DecoderModule module{PIC2BMP_VERSION, pic2bmp::PIC2BMP_MODULE_DECODER};
  return &module;
}
