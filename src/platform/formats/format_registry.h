#pragma once

#include <memory>

#include "platform/byte_source.h"
#include "platform/image_decoder.h"

namespace pic2bmp {

// Opens a decoder on `source`, positioned at the start of the file, for the
// format its bytes announce. Throws DecodeError. The decoder reads from
// `source` while it lives, so `source` must outlive it.
std::unique_ptr<ImageDecoder> OpenImageDecoder(ByteSource& source, const DecodeLimits& limits);

}  // namespace pic2bmp
