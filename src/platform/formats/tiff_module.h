#pragma once

// What the program gets from the TIFF module, through the module's one entry
// point. libtiff loads eight libraries of codecs with it, a tenth of a small
// conversion's time, so only a run that meets a TIFF pays for them. The
// module's code calls the program's own (the picture size check, the byte
// source), resolved from the executable that loads it: the two must come
// from the same build, which the version checks on loading.

#include <memory>

#include "platform/byte_source.h"
#include "platform/image_decoder.h"

namespace pic2bmp {

struct TiffModule {
  // The program's version the module was built with.
  const char* version;
  std::unique_ptr<ImageDecoder> (*open)(ByteSource& source, const DecodeLimits& limits);
};

inline constexpr char kTiffModuleFile[] = "libpic2bmp_tiff.so";
inline constexpr char kTiffModuleEntry[] = "pic2bmp_tiff_module";

}  // namespace pic2bmp

extern "C" const pic2bmp::TiffModule* pic2bmp_tiff_module();
