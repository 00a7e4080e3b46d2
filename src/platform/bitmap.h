#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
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
  // bitmap fills it: zeroing a large canvas that is about to be filled costs
  // a full pass over memory. Width and height must be >= 0.
  Bitmap(int32_t width, int32_t height) {
    if (width < 0 || height < 0) throw std::invalid_argument("bitmap size must not be negative");
    width_ = width;
    height_ = height;
    stride_ = StrideFor(width);
    const size_t size = stride_ * static_cast<size_t>(height);
    if (size == 0) return;
    const PixelMemory memory = AllocatePixels(size);
    data_ = std::unique_ptr<uint8_t[], Release>(memory.pixels, Release(memory.mapped_bytes));
    // Pages of its own come zeroed, padding included.
    if (memory.mapped_bytes != 0) return;
    const size_t row_bytes = static_cast<size_t>(width) * 3;
    if (row_bytes != stride_) {
      for (int32_t y = 0; y < height; ++y) std::memset(data_.get() + y * stride_ + row_bytes, 0, stride_ - row_bytes);
    }
  }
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
  // Memory for the pixels, obtained the way that suits its size: a large
  // picture gets pages of its own, which the system hands out zeroed and
  // takes back at once, instead of heap memory.
  struct PixelMemory {
    uint8_t* pixels = nullptr;
    // Bytes of pages of its own, to give back through ReleasePixels; 0 for
    // heap memory (new[]).
    size_t mapped_bytes = 0;
  };
  // Each system's part (posix/pixel_memory_posix.cc,
  // windows/pixel_memory_windows.cc). At least `size` bytes, left as the
  // system gives them: pages of its own come zeroed, heap memory does not.
  // Throws std::bad_alloc.
  static PixelMemory AllocatePixels(size_t size);
  static void ReleasePixels(const PixelMemory& memory);

  // Gives the pixels back the way they were obtained.
  struct Release {
    Release() : mapped_bytes(0) {}
    explicit Release(size_t mapped) : mapped_bytes(mapped) {}
    void operator()(uint8_t* pixels) const { ReleasePixels({pixels, mapped_bytes}); }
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
