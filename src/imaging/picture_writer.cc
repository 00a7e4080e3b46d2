#include "imaging/picture_writer.h"

#include <cstdint>
#include <span>

#include "imaging/bmp_file_ahead.h"
#include "platform/errors.h"

namespace pic2bmp {
namespace {

constexpr uint32_t kPixelsPerMetreAt96Dpi = 3780;

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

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

bool FitsInBmpFile(const Bitmap& bitmap) {
  return bitmap.pixel_array().size() <= UINT32_MAX - kBmpHeaderSize;
}

BmpHeader EncodeBmpHeader(const Bitmap& bitmap) {
  const auto pixel_bytes = static_cast<uint32_t>(bitmap.pixel_array().size());
  BmpHeader header{};
  uint8_t* file = header.data();
  file[0] = 'B';
  file[1] = 'M';
  Put32(file + 2, kBmpHeaderSize + pixel_bytes);  // bfSize
  Put32(file + 10, kBmpHeaderSize);              // bfOffBits; bytes 6..9 reserved
  uint8_t* info = file + 14;
  Put32(info, 40);                                      // biSize
  Put32(info + 4, static_cast<uint32_t>(bitmap.width()));
  Put32(info + 8, static_cast<uint32_t>(bitmap.height()));  // positive: bottom row first
  Put16(info + 12, 1);                                  // biPlanes
  Put16(info + 14, 24);                                 // biBitCount
  Put32(info + 16, 0);                                  // biCompression: BI_RGB
  Put32(info + 20, pixel_bytes);                        // biSizeImage
  Put32(info + 24, kPixelsPerMetreAt96Dpi);
  Put32(info + 28, kPixelsPerMetreAt96Dpi);
  // biClrUsed and biClrImportant stay 0: no palette.
  return header;
}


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
