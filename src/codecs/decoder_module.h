#pragma once

// What the program gets from a decoder module (libpic2bmp_tiff.so and the
// others), through the module's one entry point. A picture library costs
// every run that maps it the time to load and relocate it (libtiff pulls in
// eight codec libraries), so the program links none of them: only a run that
// meets a picture of the format dlopens its module. The module's code calls
// the program's own (the picture size check, the byte source), its symbols
// resolved against the executable that loads it: the two must come from the
// same build, which `version` is checked for on loading.

#include <memory>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

struct DecoderModule {
  // The program's version the module was built with.
  const char* version;
  std::unique_ptr<ImageDecoder> (*open)(ByteSource& source, const DecodeLimits& limits);
};

// Every decoder module's entry has this one name: the file tells the formats apart.
inline constexpr char kDecoderModuleEntry[] = "pic2bmp_decoder_module";

}  // namespace pic2bmp

extern "C" const pic2bmp::DecoderModule* pic2bmp_decoder_module();
