#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pic2bmp::test {

// A baseline JPEG whose every 8 x 8 block is one flat colour, given as
// Y, Cb, Cr (only Y when `grey`), with no chroma subsampling. Such blocks
// need only their DC coefficient, which a quantizer of 8 keeps exactly, so
// every decoder gives back the very levels: a JPEG made without libjpeg
// whose pixels are known. `blocks_wide` x `blocks_high` blocks.
std::vector<uint8_t> FlatJpeg(uint16_t blocks_wide, uint16_t blocks_high, bool grey,
                              const std::function<std::array<uint8_t, 3>(uint32_t bx, uint32_t by)>& ycbcr);

}  // namespace pic2bmp::test
