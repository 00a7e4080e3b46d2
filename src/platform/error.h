#pragma once

#include <exception>
#include <string>

#include "platform/text.h"

namespace pic2bmp {

// An error raised through the run time, as the error policies see it.
// `detail` is not part of the error's identity: it says why (a decoder's
// reason, a system error) and goes into reports after the description.
class RuntimeError : public std::exception {
 public:
  RuntimeError(int number, Text source, Text description, std::string detail = {});

  int number() const { return number_; }
  const Text& source() const { return source_; }
  const Text& description() const { return description_; }
  const std::string& detail() const { return detail_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int number_;
  Text source_;
  Text description_;
  std::string detail_;
  std::string what_;
};

// The numbers this system raises. The run time's own errors keep the numbers
// and texts that programs written against such a run time expect.
namespace error_number {
inline constexpr int kOutOfMemory = 7;             // "Out of memory"
inline constexpr int kInternalError = 51;          // "Internal error"
inline constexpr int kFileNotFound = 53;           // "File not found"
inline constexpr int kDiskFull = 61;               // "Disk full"
inline constexpr int kPathFileAccess = 75;         // "Path/File access error"
inline constexpr int kPathNotFound = 76;           // "Path not found"
inline constexpr int kInvalidPropertyValue = 380;  // "Invalid property value"
inline constexpr int kInvalidPicture = 481;        // "Invalid picture"
inline constexpr int kImagingModule = 999;         // "Error loading picture <path>"
inline constexpr int kDialogCancelled = 32755;     // "Cancel was selected."
}  // namespace error_number

// Source text of errors raised by the run time itself.
inline constexpr char16_t kRunTimeSource[] = u"pic2bmp";

}  // namespace pic2bmp
