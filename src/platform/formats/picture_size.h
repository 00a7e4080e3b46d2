#pragma once

#include <cstdint>

#include "platform/image_decoder.h"

namespace pic2bmp {

// Refuses a picture whose header declares no pixels or more than the limits
// allow, before anything is allocated for it. `format` starts the message
// ("PNG", "BMP", ...). Throws DecodeError. A picture within the limits that
// still does not fit in memory is no decode error: decoders let std::bad_alloc
// through to whoever reports running out of memory.
void CheckPictureSize(const char* format, uint64_t width, uint64_t height, const DecodeLimits& limits);

}  // namespace pic2bmp
