#pragma once

#include <cstdint>
#include <string>

#include "codecs/image_decoder.h"

namespace pic2bmp {

// Refuses a picture whose header declares no pixels or more than the limits
// allow, before anything is allocated for it. `format` starts the message
// ("PNG", "BMP", ...). Throws DecodeError. A picture within the limits that
// still does not fit in memory is no decode error: decoders let std::bad_alloc
// through to whoever reports running out of memory.
void CheckPictureSize(const char* format, uint64_t width, uint64_t height, const DecodeLimits& limits);

// Refuses a picture that must be buffered whole before its rows can be
// delivered top-down (`what`: "an interlaced picture", "a run-length
// picture") when the `bytes` that buffer takes exceed the working-memory
// limit. Throws DecodeError.
void CheckGatheringFits(const char* format, const char* what, uint64_t width, uint64_t height, uint64_t bytes,
                        const DecodeLimits& limits);

// Refuses a picture whose row alone, as a decoder holds it to deliver it
// whole (`bytes`: the row and whatever else grows with the width), exceeds
// the working-memory limit: a picture one pixel high may be hundreds of
// millions of pixels wide. Throws DecodeError.
void CheckRowFits(const char* format, uint64_t width, uint64_t bytes, const DecodeLimits& limits);

// "1 MiB", or the bytes of a bound that is no whole number of MiB.
std::string ByteAmount(uint64_t bytes);

}  // namespace pic2bmp
