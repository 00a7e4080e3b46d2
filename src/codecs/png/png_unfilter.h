#pragma once

#include <cstddef>
#include <cstdint>

namespace pic2bmp {

// Undoes a PNG row's filter in place: `row` holds `bytes` filtered bytes,
// `prior` the row above as unfiltered (zeros above the first row), and
// `pixel_bytes` is the distance to the byte's left neighbour (1 below 8 bits
// a pixel). False when `filter` names no filter.
bool UnfilterPngRow(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes, unsigned pixel_bytes);

}  // namespace pic2bmp
