#include "codecs/image_decoder.h"

#include <string>

namespace pic2bmp {

const char* DecodeFailureName(DecodeFailure reason) {
  switch (reason) {
    case DecodeFailure::kUnknownFormat:
      return "unknown format";
    case DecodeFailure::kTruncated:
      return "truncated";
    case DecodeFailure::kCorrupt:
      return "corrupt";
    case DecodeFailure::kUnsupported:
      return "unsupported";
    case DecodeFailure::kRefusedByLimit:
      return "refused by a limit";
    case DecodeFailure::kReadError:
      return "read error";
  }
  return "unknown failure";
}

DecodeError::DecodeError(DecodeFailure reason, const std::string& message)
    : std::runtime_error(message), reason_(reason) {}

DecodeFailure DecodeError::reason() const { return reason_; }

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

void CheckGatheringFits(const char* format, const char* what, uint64_t width, uint64_t height, uint64_t bytes,
                        const DecodeLimits& limits) {
  if (bytes <= limits.max_working_bytes) return;
  throw DecodeError(DecodeFailure::kRefusedByLimit,
                    std::string(format) + " refused: " + what + " of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels needs " + std::to_string(bytes >> 20) +
                        " MiB to be read in order, more than the " + ByteAmount(limits.max_working_bytes) +
                        " allowed");
}

void CheckRowFits(const char* format, uint64_t width, uint64_t bytes, const DecodeLimits& limits) {
  if (bytes <= limits.max_working_bytes) return;
  throw DecodeError(DecodeFailure::kRefusedByLimit,
                    std::string(format) + " refused: a row of " + std::to_string(width) + " pixels needs " +
                        std::to_string(bytes >> 20) + " MiB to be decoded, more than the " +
                        ByteAmount(limits.max_working_bytes) + " allowed");
}

std::string ByteAmount(uint64_t bytes) {
  return bytes % (uint64_t{1} << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace pic2bmp
