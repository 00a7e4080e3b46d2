#pragma once

#include <memory>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

// The PNG decoder the format registry opens: PNG read through ISA-L's
// inflate, which is about half again as fast as zlib's. libspng
// (png_reading.h) still reads and checks the chunks before the image data,
// decodes interlaced pictures, and gives the answer (and the rest of the
// rows) for any file whose image data or later chunks are not plainly
// intact: whatever this decoder delivers is what libspng would.
// Throws DecodeError.
std::unique_ptr<ImageDecoder> OpenPngDecoder(ByteSource& source, const DecodeLimits& limits);

}  // namespace pic2bmp
