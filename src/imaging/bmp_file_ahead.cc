#include "imaging/bmp_file_ahead.h"

#include <exception>

namespace pic2bmp {
namespace {

// Rows are written in runs of about this many bytes: few enough calls, and
// the disk gets to work while the rest is drawn.
constexpr size_t kRunBytes = size_t{1} << 19;

}  // namespace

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
