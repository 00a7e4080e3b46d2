#pragma once

#include <cstdint>
#include <vector>

namespace pic2bmp::testing {

// A progressive JPEG written by hand, three components at full resolution,
// every coefficient zero (a flat mid grey), whose data is split into as many
// scans as the format allows: one DC scan, then for each of the first
// `ac_coefficients` AC coefficients (1 to 63) of each component a first scan
// and thirteen refinement scans, one bit each. That is 1 + 42 *
// ac_coefficients scans (2647 for all 63), each a few bytes long however
// large the picture, and every one of them valid: no decoder warns about it.
// With `components` 1 the picture is grey: 1 + 14 * ac_coefficients scans.
std::vector<uint8_t> EncodeManyScanJpeg(uint16_t width, uint16_t height, unsigned ac_coefficients,
                                        unsigned components = 3);

}  // namespace pic2bmp::testing
