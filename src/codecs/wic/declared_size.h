#pragma once

#include <cstdint>
#include <span>

#include "codecs/image_decoder.h"

namespace pic2bmp {

// Refuses a PNG, JPEG or GIF that declares more pixels than `limits` allow,
// from the bytes alone. WIC reports a frame's size only once it has opened
// the file, and Wine's WIC decodes these whole on opening them (a GIF every
// frame of it): a picture declaring 65500 x 65500 pixels in a few kilobytes
// takes gigabytes and ends the process there. TIFF is decoded only when its
// pixels are asked for, so its frame's size is checked in time. A PNG of zero
// size is refused too; other sizes within the limits, and bytes that are none
// of these, pass for the decoder to judge. Throws DecodeError.
void CheckDeclaredSize(std::span<const uint8_t> file, const DecodeLimits& limits);

}  // namespace pic2bmp
