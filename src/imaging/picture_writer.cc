#include "imaging/picture_writer.h"

#include <cstdint>
#include <exception>
#include <span>

#include "platform/errors.h"

namespace pic2bmp {
namespace {

constexpr uint32_t kPixelsPerMetreAt96Dpi = 3780;

// Rows are written in runs of about this many bytes: few enough calls, and
// the disk gets to work while the rest is drawn.
constexpr size_t kRunBytes = size_t{1} << 19;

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

void BmpFileAhead::Begin(const Bitmap& bitmap) {
  file_.reset();
  if (!files_.WritesAtOffsets() || bitmap.empty() || !FitsInBmpFile(bitmap)) return;
  if (bitmap.pixel_array().size() < smallest_) return;
  // Names the save refuses are left to it.
  if (target_.empty() || target_.find(u'\0') != Text::npos) return;
  header_ = EncodeBmpHeader(bitmap);
  pixels_ = bitmap.pixel_array();
  width_ = bitmap.width();
  height_ = bitmap.height();
  stride_ = bitmap.stride();
  run_top_ = 0;
  run_end_ = 0;
  try {
    written_.assign(static_cast<size_t>(height_), false);
    file_ = files_.StartReplacing(target_);
    file_->WriteAt(0, header_);
  } catch (const std::exception&) {
    // No file, no memory or no thread to write with: the save writes the
    // bitmap whole, and reports what goes wrong then.
    file_.reset();
  }
}

void BmpFileAhead::RowsFinal(int32_t top, int32_t count) {
  if (!file_) return;
  try {
    if (top != run_end_) {
      WriteRun(*file_);
      run_top_ = top;
    }
    run_end_ = top + count;
    if (static_cast<size_t>(run_end_ - run_top_) * stride_ >= kRunBytes) WriteRun(*file_);
  } catch (const std::exception&) {
    // A failed write: the save writes the bitmap whole.
    file_.reset();
  }
}

bool BmpFileAhead::CompleteAs(const Bitmap& bitmap, const Text& target) {
  // Discarded on the way out, whatever happens: the file serves one save.
  const std::unique_ptr<ReplacementFile> file = std::move(file_);
  const bool begun_for_it = bitmap.pixel_array().data() == pixels_.data() &&
                            bitmap.pixel_array().size() == pixels_.size() && bitmap.width() == width_;
  if (!file || !begun_for_it || target != target_) return false;
  WriteRun(*file);
  WriteRowsNotWritten(*file);
  file->Flush();
  file->Replace();
  return true;
}

// Writes the rows run_top_ .. run_end_ - 1: one span of memory and of the
// file, as the bottom row comes first in both.
void BmpFileAhead::WriteRun(ReplacementFile& file) {
  if (run_end_ <= run_top_) return;
  const auto rows = static_cast<size_t>(run_end_ - run_top_);
  const uint64_t offset = kBmpHeaderSize + static_cast<uint64_t>(height_ - run_end_) * stride_;
  file.WriteAt(offset, {RowAt(run_end_ - 1), rows * stride_});
  for (int32_t y = run_top_; y < run_end_; ++y) written_[static_cast<size_t>(y)] = true;
  run_top_ = run_end_;
}

// The rows nobody said final, in runs of their own.
void BmpFileAhead::WriteRowsNotWritten(ReplacementFile& file) {
  for (int32_t y = 0; y < height_;) {
    if (written_[static_cast<size_t>(y)]) {
      ++y;
      continue;
    }
    run_top_ = y;
    while (y < height_ && !written_[static_cast<size_t>(y)]) ++y;
    run_end_ = y;
    WriteRun(file);
  }
}

}  // namespace pic2bmp
