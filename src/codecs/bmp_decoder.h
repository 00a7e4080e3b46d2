#pragma once

#include <memory>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

// Reads the header and checks it against the limits. Throws DecodeError.
std::unique_ptr<ImageDecoder> OpenBmpDecoder(ByteSource& source, const DecodeLimits& limits);

}  // namespace pic2bmp
