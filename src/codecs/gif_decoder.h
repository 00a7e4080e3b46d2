#pragma once

#include <memory>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

// Reads the header and checks it against the limits. Throws DecodeError.
// Tests, fuzzers and benchmarks link this file and giflib in; the
// program has it built into the GIF module, which the format registry
// loads when the first GIF comes.
std::unique_ptr<ImageDecoder> OpenGifDecoder(ByteSource& source, const DecodeLimits& limits);

}  // namespace pic2bmp
