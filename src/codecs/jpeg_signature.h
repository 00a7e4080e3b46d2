#pragma once

#include <cstdint>
#include <span>

namespace pic2bmp {

// Told from the first bytes alone, so that the program knows a JPEG before
// it loads what reads one.
bool LooksLikeJpeg(std::span<const uint8_t> head);

}  // namespace pic2bmp
