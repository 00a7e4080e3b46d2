#pragma once

#include <memory>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

// Opens a PNG, JPEG, GIF or TIFF picture with the Windows Imaging Component:
// the container is told by its bytes, the first frame is the picture, and
// its size is checked against `limits` before any pixel is decoded. Colours
// are taken as they are stored, with no colour management. Throws
// DecodeError, with the system's reason, for anything WIC cannot read and
// for the other containers WIC knows (icons, DDS, ...), which this program
// does not take. Reads all of `source` into memory first.
std::unique_ptr<ImageDecoder> OpenWicDecoder(ByteSource& source, const DecodeLimits& limits);

}  // namespace pic2bmp
