#pragma once

#include <memory>
#include <optional>
#include <span>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

// "PNG", "JPEG", ...
const char* ImageFormatName(ImageFormat format);

// The format a file's first bytes announce (at least 16 bytes are looked
// at when present), or none.
std::optional<ImageFormat> DetectImageFormat(std::span<const uint8_t> head);

// Opens a decoder on `source`, positioned at the start of the file, for the
// format its bytes announce. Throws DecodeError. The decoder reads from
// `source` while it lives, so `source` must outlive it.
std::unique_ptr<ImageDecoder> OpenImageDecoder(ByteSource& source, const DecodeLimits& limits);

}  // namespace pic2bmp
