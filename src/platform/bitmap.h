#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace pic2bmp {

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
  // A bitmap moved from is empty, not a size without pixels. The pixels
  // stay where they are, the new bitmap's now.
  Bitmap(Bitmap&& other) noexcept { *this = std::move(other); }
  Bitmap& operator=(Bitmap&& other) noexcept {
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
};

// A picture held by reference: whoever holds the last reference frees the
// bitmap. An empty picture is a null reference.
using Picture = std::shared_ptr<const Bitmap>;

// Takes the bitmap over; when that throws (std::bad_alloc), `bitmap` is as
// it was and still holds its pixels.
inline Picture MakePicture(Bitmap&& bitmap) { return std::make_shared<const Bitmap>(std::move(bitmap)); }

}  // namespace pic2bmp
