#pragma once

#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

// An uncompressed, one-strip, 8-bit RGB TIFF of `image`, with its alpha as
// an unassociated extra sample when `alpha` (else the alpha is dropped).
// Encodes without libtiff.
std::vector<uint8_t> PlainTiff(const RgbaImage& image, bool alpha);

}  // namespace pic2bmp::test
