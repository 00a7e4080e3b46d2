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

// Reached only through a file system that does not claim WritesAtOffsets().
void ReplacementFile::WriteAt(uint64_t, std::span<const uint8_t>) {
  throw FileError(FileFailure::kFailed, "this file system writes new files in order only");
}

Text FileSystem::FullPath(const Text& path) {
  const char16_t separator = FolderSeparator();
  if (path.empty() || path.front() == separator) return path;
  Text full = CurrentDirectory();
  if (full.empty()) return path;
  if (full.back() != separator) full += separator;
  return full + path;
}

}  // namespace pic2bmp
