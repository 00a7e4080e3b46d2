#pragma once

#include <stdexcept>
#include <string>

namespace pic2bmp {

// Why a picture could not be decoded, for callers and tests to act on; the
// message says it in words, for the error report.
enum class DecodeFailure {
  kUnknownFormat,   // no format this program reads announces itself
  kTruncated,       // the file ends before the picture does
  kCorrupt,         // the data contradicts itself or its format
  kUnsupported,     // valid, but a variant this program does not read
  kRefusedByLimit,  // would take more pixels, scans or memory than the limits allow
  kReadError,       // the bytes could not be read
};

// "unknown format", "truncated", ...: the reason in a few words.
const char* DecodeFailureName(DecodeFailure reason);

class DecodeError : public std::runtime_error {
 public:
  DecodeError(DecodeFailure reason, const std::string& message);
  DecodeFailure reason() const;

 private:
  DecodeFailure reason_;
};

}  // namespace pic2bmp
