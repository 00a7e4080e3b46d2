#include "codecs/image_decoder.h"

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

}  // namespace pic2bmp
