#include "imaging/bmp_file_ahead.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "imaging/bmp_writer.h"

namespace pic2bmp {
namespace {

// Rows are written in runs of about this many bytes: few enough calls, and
// the disk gets to work while the rest is drawn.
constexpr size_t kRunBytes = size_t{1} << 19;

class BmpFileAhead : public BitmapFileAhead {
 public:
  BmpFileAhead(std::unique_ptr<ReplacementFile> file, const Bitmap& bitmap, Text target)
      : header_(EncodeBmpHeader(bitmap)),
        target_(std::move(target)),
        written_(static_cast<size_t>(bitmap.height()), false),
        file_(std::move(file)) {
    file_->WriteAt(0, header_);
  }

  void RowsFinal(const Bitmap& bitmap, int32_t top, int32_t count) override {
    if (!file_) return;
    try {
      if (top != run_end_) {
        WriteRun(bitmap);
        run_top_ = top;
      }
      run_end_ = top + count;
      if (static_cast<size_t>(run_end_ - run_top_) * bitmap.stride() >= kRunBytes) WriteRun(bitmap);
    } catch (const std::exception&) {
      // A failed write, or no memory or thread to write with: the save
      // writes the bitmap whole and reports what goes wrong then.
      file_.reset();
    }
  }

  bool CompleteAs(const Bitmap& bitmap, const Text& target) override {
    std::unique_ptr<ReplacementFile> file = std::move(file_);
    if (!file || target != target_) return false;
    file_ = std::move(file);
    try {
      WriteRun(bitmap);
      WriteRowsNotWritten(bitmap);
      file_->Flush();
      file_->Replace();
    } catch (const FileError&) {
      file_.reset();
      throw;
    }
    file_.reset();
    return true;
  }

 private:
  // Writes the rows run_top_ .. run_end_ - 1: one span of memory and of the
  // file, as the bottom row comes first in both.
  void WriteRun(const Bitmap& bitmap) {
    if (run_end_ <= run_top_) return;
    const size_t stride = bitmap.stride();
    const auto rows = static_cast<size_t>(run_end_ - run_top_);
    const uint64_t offset = kBmpHeaderSize + static_cast<uint64_t>(bitmap.height() - run_end_) * stride;
    file_->WriteAt(offset, {bitmap.row(run_end_ - 1), rows * stride});
    for (int32_t y = run_top_; y < run_end_; ++y) written_[static_cast<size_t>(y)] = true;
    run_top_ = run_end_;
  }

  // The rows nobody said final, in runs of their own.
  void WriteRowsNotWritten(const Bitmap& bitmap) {
    const int32_t height = bitmap.height();
    for (int32_t y = 0; y < height;) {
      if (written_[static_cast<size_t>(y)]) {
        ++y;
        continue;
      }
      run_top_ = y;
      while (y < height && !written_[static_cast<size_t>(y)]) ++y;
      run_end_ = y;
      WriteRun(bitmap);
    }
  }

  BmpHeader header_;  // written out of here, maybe later
  Text target_;
  std::vector<bool> written_;  // by row, counted from the top
  // The rows said final and not written yet.
  int32_t run_top_ = 0;
  int32_t run_end_ = 0;
  // Last, so that it is let go of (and stops writing) first.
  std::unique_ptr<ReplacementFile> file_;  // null once dropped or used up
};

}  // namespace

void StartBmpFileAhead(FileSystem& files, Bitmap& bitmap, const Text& target, size_t smallest) {
  if (!files.WritesAtOffsets() || bitmap.empty() || !FitsInBmpFile(bitmap)) return;
  if (bitmap.pixel_array().size() < smallest) return;
  // Names the save refuses are left to it.
  if (target.empty() || target.find(u'\0') != Text::npos) return;
  try {
    bitmap.set_file_ahead(std::make_unique<BmpFileAhead>(files.StartReplacing(target), bitmap, target));
  } catch (const FileError&) {
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace pic2bmp
