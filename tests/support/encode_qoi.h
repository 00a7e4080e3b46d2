#pragma once

#include <cstdint>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

// Writes a QOI file as the format's own encoder does: a run for a repeat of
// the pixel before, else the index of a pixel seen before, else a small
// difference from the pixel before, else the whole pixel. With 3 channels
// the alpha is taken as 255.
std::vector<uint8_t> EncodeQoi(const RgbaImage& image, uint8_t channels = 4, uint8_t colour_space = 0);

// The reference reading of a QOI file's codes, to hold the decoder to: the
// header's size, every code as the format describes it, 3 channels read
// as opaque. Throws std::invalid_argument for a file that ends early or
// has no end marker.
RgbaImage DecodeQoiReference(const std::vector<uint8_t>& qoi);

// A QOI header of `width` x `height`, followed by `codes` and the end
// marker: for streams written by hand.
std::vector<uint8_t> QoiOfCodes(uint32_t width, uint32_t height, const std::vector<uint8_t>& codes,
                                uint8_t channels = 4);

}  // namespace pic2bmp::test
