#pragma once

#include <memory>
#include <span>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

bool LooksLikeBmp(std::span<const uint8_t> head);
// Reads the header and checks it against the limits. Throws DecodeError.
std::unique_ptr<ImageDecoder> OpenBmpDecoder(ByteSource& source, const DecodeLimits& limits);

}  // namespace pic2bmp
