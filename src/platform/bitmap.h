#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "platform/text.h"

namespace pic2bmp {

class Bitmap;

// The file a bitmap is about to be saved to, written while the bitmap is
// still being drawn: rows go out as they are drawn for good, so that the
// save has little left to do.
class BitmapFileAhead {
 public:
  virtual ~BitmapFileAhead() = default;
  // Rows `top` to `top + count - 1`, counted from the top, hold their final
  // pixels. Never throws: a file that cannot be written ahead is dropped,
  // and the save then writes the bitmap as it would have.
  virtual void RowsFinal(const Bitmap& bitmap, int32_t top, int32_t count) = 0;
  // Saves `bitmap` through this file if it was started for `target`: writes
  // the rows not written yet, puts the file on the disk and in the target's
  // place, and returns true. Returns false, having changed nothing, for any
  // other target or a file dropped before. Either way the file is used up.
  // Throws FileError; the target is then as it was.
  virtual bool CompleteAs(const Bitmap& bitmap, const Text& target) = 0;
};

// An opaque 24-bit picture laid out exactly as a BMP pixel array: blue, green,
// red per pixel, the bottom row stored first, each row padded to 4 bytes. The
// writer can therefore write the pixels as they are, and decoders can fill
// rows in place.
class Bitmap {
 public:
  Bitmap() = default;
  // The pixels are left unset (the padding bytes are zero); whoever makes a
  // bitmap fills it. Width and height must be >= 0.
  Bitmap(int32_t width, int32_t height);
  // A bitmap moved from is empty, not a size without pixels.
  Bitmap(Bitmap&& other) noexcept { *this = std::move(other); }
  Bitmap& operator=(Bitmap&& other) noexcept {
    // The file ahead may still be reading the pixels it replaces.
    file_ahead_ = std::move(other.file_ahead_);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    stride_ = std::exchange(other.stride_, 0);
    data_ = std::move(other.data_);
    return *this;
  }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  // Bytes from one stored row to the next.
  size_t stride() const { return stride_; }
  static size_t StrideFor(int32_t width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

  // Row y counted from the top, as the picture is seen.
  uint8_t* row(int32_t y) { return data_.get() + static_cast<size_t>(height_ - 1 - y) * stride_; }
  const uint8_t* row(int32_t y) const { return data_.get() + static_cast<size_t>(height_ - 1 - y) * stride_; }

  // All rows, bottom row first: the BMP pixel array.
  std::span<const uint8_t> pixel_array() const { return {data_.get(), stride_ * static_cast<size_t>(height_)}; }
  std::span<uint8_t> pixel_array() { return {data_.get(), stride_ * static_cast<size_t>(height_)}; }

  // The file this bitmap is being written to ahead of its save, if any; it
  // goes with the bitmap, and is removed with it unless it was completed.
  void set_file_ahead(std::unique_ptr<BitmapFileAhead> file) { file_ahead_ = std::move(file); }
  BitmapFileAhead* file_ahead() const { return file_ahead_.get(); }
  // Tells the file ahead, if any, that rows `top` to `top + count - 1` are
  // final. Whoever draws a bitmap says so as rows are done; rows never said
  // final are written at the save.
  void RowsFinal(int32_t top, int32_t count) const {
    if (file_ahead_) file_ahead_->RowsFinal(*this, top, count);
  }

 private:
  // Gives the pixels back the way they were obtained.
  struct Release {
    Release() : mapped_bytes(0) {}
    explicit Release(size_t mapped) : mapped_bytes(mapped) {}
    void operator()(uint8_t* pixels) const;
    size_t mapped_bytes;  // 0: from operator new[]
  };

  int32_t width_ = 0;
  int32_t height_ = 0;
  size_t stride_ = 0;
  std::unique_ptr<uint8_t[], Release> data_;
  // Declared after the pixels, so that it is let go of first.
  std::unique_ptr<BitmapFileAhead> file_ahead_;
};

// A picture held by reference: whoever holds the last reference frees the
// bitmap. An empty picture is a null reference.
using Picture = std::shared_ptr<const Bitmap>;

inline Picture MakePicture(Bitmap bitmap) { return std::make_shared<const Bitmap>(std::move(bitmap)); }

}  // namespace pic2bmp
