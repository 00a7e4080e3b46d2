#pragma once

#include <memory>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

// Reads the header and checks it against the limits. Throws DecodeError.
// Tests, fuzzers and benchmarks link this file and libjpeg in; the
// program has it built into the JPEG module, which the format registry
// loads when the first JPEG comes.
std::unique_ptr<ImageDecoder> OpenJpegDecoder(ByteSource& source, const DecodeLimits& limits);

}  // namespace pic2bmp
