#include "platform/formats/picture_size.h"

#include <string>

namespace pic2bmp {

void CheckPictureSize(const char* format, uint64_t width, uint64_t height, const DecodeLimits& limits) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width == 0 || height == 0) {
    throw DecodeError(DecodeFailure::kCorrupt, std::string(format) + " refused: zero size (" + size + ")");
  }
  // Both sides fit in 32 bits for every format, so the product cannot wrap.
  if (width > UINT32_MAX || height > UINT32_MAX || width * height > limits.max_pixels) {
    const std::string limit = std::to_string(limits.max_pixels) + " pixels";
    throw DecodeError(DecodeFailure::kRefusedByLimit,
                      std::string(format) + " refused: " + size + " exceeds the limit of " + limit);
  }
}

}  // namespace pic2bmp
