#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "codecs/image_decoder.h"
#include "platform/bitmap.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace pic2bmp {

// The BMP file the writer makes, its header then the bitmap's pixel array as
// it is: written whole by the save, or row by row while the bitmap is drawn.

// A BITMAPFILEHEADER (14 bytes) and a BITMAPINFOHEADER (40 bytes).
inline constexpr size_t kBmpHeaderSize = 54;
using BmpHeader = std::array<uint8_t, kBmpHeaderSize>;

// Whether the file for `bitmap` stays within the 4 GiB that BMP sizes hold.
bool FitsInBmpFile(const Bitmap& bitmap);

// The header of a 24-bit, uncompressed, bottom-up BMP file at 96 dpi whose
// pixel array is `bitmap`'s as it is. `bitmap` must fit in a BMP file.
BmpHeader EncodeBmpHeader(const Bitmap& bitmap);

// A bitmap of fewer bytes is left to the save: its write is over before
// writing ahead would have paid for its thread. Measured on the PNG route
// (bench/pipeline_bench, BM_ConvertPngBySize), writing ahead cost a 256 x 256
// picture (192 KiB) a quarter of its time, came out even from 512 x 512
// (768 KiB) to 1024 x 1024 (3 MiB), and gained a tenth from there on.
inline constexpr size_t kSmallestWrittenAhead = size_t{1} << 20;

// The BMP file that SavePicture makes of a bitmap at `target`, written while
// the bitmap is still being drawn. Told of the bitmap, it starts the
// replacement file beside the target; the rows reach the file as they are
// said final, and the save then only completes it. Nothing is written ahead
// where `files` writes replacement files in order only, for a bitmap of
// fewer than `smallest` bytes, or when the replacement file cannot be
// started (the save then
// meets the same failure and reports it). A file dropped (its drawing
// abandoned, a write that failed) or never completed is discarded: it never
// had a name, or its name is unlinked.
class BmpFileAhead : public FinalRowSink {
 public:
  BmpFileAhead(FileSystem& files, Text target, size_t smallest = kSmallestWrittenAhead)
      : files_(files), target_(std::move(target)), smallest_(smallest) {}
  BmpFileAhead(const BmpFileAhead&) = delete;
  BmpFileAhead& operator=(const BmpFileAhead&) = delete;

  // One bitmap at a time: a second Begin drops the file of the first.
  void Begin(const Bitmap& bitmap) override;
  void RowsFinal(int32_t top, int32_t count) override;
  void Abandon() override { file_.reset(); }

  // Whether a file is being written ahead: begun, neither dropped nor used.
  bool writing() const { return file_ != nullptr; }

  // Saves `bitmap` through this file if it was begun for this very bitmap
  // and `target` is its target: writes the rows not written yet, puts the
  // file on the disk and in the target's place, and returns true. Returns
  // false, having changed nothing, for any other bitmap or target, or when
  // nothing is being written ahead. Either way the file is used up. Throws
  // FileError; the target is then as it was.
  bool CompleteAs(const Bitmap& bitmap, const Text& target);

 private:
  // Row y, counted from the top, of the bitmap begun.
  const uint8_t* RowAt(int32_t y) const { return pixels_.data() + static_cast<size_t>(height_ - 1 - y) * stride_; }
  void WriteRun(ReplacementFile& file);
  void WriteRowsNotWritten(ReplacementFile& file);

  FileSystem& files_;
  const Text target_;
  const size_t smallest_;
  BmpHeader header_{};  // written out of here, maybe later
  // The pixels of the bitmap begun: the bitmap may move, its pixels do not.
  std::span<const uint8_t> pixels_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  size_t stride_ = 0;
  std::vector<bool> written_;  // by row, counted from the top
  // The rows said final and not written yet.
  int32_t run_top_ = 0;
  int32_t run_end_ = 0;
  // Last, so that it is let go of (and stops reading the pixels) first.
  std::unique_ptr<ReplacementFile> file_;  // null unless writing ahead
};

// The picture writer: writes `picture` to `target` as a Windows BMP file (24
// bits, BI_RGB, 40-byte BITMAPINFOHEADER, 96 dpi), replacing any file of that
// name as a whole or not at all. Raises RuntimeError when there is no picture
// or the write fails (75 "Path/File access error", 76 "Path not found", 61
// "Disk full", with the system's reason as the detail); the old file is then
// as it was and nothing is left behind. A picture that `written_ahead`, when
// not null, was told of while it was drawn needs only completing there.
void SavePicture(FileSystem& files, const Picture& picture, const Text& target,
                 BmpFileAhead* written_ahead = nullptr);

}  // namespace pic2bmp
