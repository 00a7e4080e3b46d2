#include "imaging/picture_writer.h"

#include <span>

#include "imaging/bmp_file_ahead.h"
#include "platform/errors.h"
#include "imaging/bmp_writer.h"

namespace pic2bmp {
namespace {

// The detail is the system's reason alone: whoever reports the error names
// the target already.
[[noreturn]] void RaiseFileError(const FileError& error) {
  switch (error.failure()) {
    case FileFailure::kNotFound:
      throw RuntimeError(errors::kPathNotFound, error.what());
    case FileFailure::kDiskFull:
      throw RuntimeError(errors::kDiskFull, error.what());
    case FileFailure::kAccessDenied:
    case FileFailure::kInvalidName:
    case FileFailure::kFailed:
      break;
  }
  throw RuntimeError(errors::kPathFileAccess, error.what());
}

// Resumes after short writes until all of `bytes` is written.
void WriteAll(ReplacementFile& file, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) bytes = bytes.subspan(file.Write(bytes));
}

}  // namespace

void SavePicture(FileSystem& files, const Picture& picture, const Text& target, BmpFileAhead* written_ahead) {
  if (!picture || picture->empty()) {
    throw RuntimeError(errors::kInvalidPropertyValue, "there is no picture to save");
  }
  if (!FitsInBmpFile(*picture)) {
    throw RuntimeError(errors::kInvalidPropertyValue, "the picture is too large for a BMP file");
  }
  try {
    // The system would take such a name only up to the NUL: another file.
    if (target.empty() || target.find(u'\0') != Text::npos) {
      throw FileError(FileFailure::kInvalidName, "Invalid argument");
    }
    // A picture written ahead for this target needs only completing.
    if (written_ahead && written_ahead->CompleteAs(*picture, target)) return;
    std::unique_ptr<ReplacementFile> file = files.StartReplacing(target);
    const BmpHeader header = EncodeBmpHeader(*picture);
    WriteAll(*file, header);
    WriteAll(*file, picture->pixel_array());
    file->Flush();
    file->Replace();
  } catch (const FileError& error) {
    RaiseFileError(error);
  }
}

}  // namespace pic2bmp
