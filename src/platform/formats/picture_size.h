#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/image_decoder.h"

namespace pic2bmp {

// Refuses a picture whose header declares no pixels or more than the limits
// allow, before anything is allocated for it. `format` starts the message
// ("PNG", "BMP", ...). Throws DecodeError.
void CheckPictureSize(const char* format, uint64_t width, uint64_t height, const DecodeLimits& limits);

// Memory for a whole decoded picture; running out of it is a DecodeError
// rather than an escaping std::bad_alloc, so the caller reports it like any
// other undecodable file.
template <typename T>
std::vector<T> AllocatePixels(const char* format, size_t count, const T& initial = T{}) {
  try {
    return std::vector<T>(count, initial);
  } catch (const std::bad_alloc&) {
    throw DecodeError(std::string(format) + " refused: not enough memory to decode it");
  }
}

}  // namespace pic2bmp
