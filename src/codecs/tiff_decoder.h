#pragma once

#include <memory>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

// Reads the header and checks it against the limits. Throws DecodeError.
// Tests, fuzzers and benchmarks link this file and libtiff in; the
// program has it built into the TIFF module, which the format registry
// loads when the first TIFF comes.
std::unique_ptr<ImageDecoder> OpenTiffDecoder(ByteSource& source, const DecodeLimits& limits);

}  // namespace pic2bmp
