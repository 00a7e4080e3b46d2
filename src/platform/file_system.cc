#include "platform/file_system.h"

namespace pic2bmp {

const char* FileFailureName(FileFailure failure) {
  switch (failure) {
    case FileFailure::kNotFound:
      return "not found";
    case FileFailure::kAccessDenied:
      return "access denied";
    case FileFailure::kDiskFull:
      return "disk full";
    case FileFailure::kInvalidName:
      return "invalid name";
    case FileFailure::kFailed:
      return "failed";
  }
  return "unknown";
}

}  // namespace pic2bmp
