#pragma once

#include <cstdint>
#include <span>

#include "platform/image_decoder.h"

namespace pic2bmp {

// Refuses a PNG whose header declares more pixels than `limits` allow, from
// the bytes alone. WIC reports a frame's size only once it has opened the
// file, and Wine's WIC decodes a whole PNG on opening it: a picture declaring
// 2^16 x 2^16 pixels ends the process there. Other bytes pass unchecked.
// Throws DecodeError.
void CheckDeclaredSize(std::span<const uint8_t> file, const DecodeLimits& limits);

}  // namespace pic2bmp
