// Pixel memory for Bitmap on Windows.
#include <windows.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/bitmap.h"

namespace pic2bmp {
namespace {

// A picture of this size or more gets pages of its own: they come zeroed,
// padding included, and go back to the system as soon as the picture is
// freed instead of staying in the heap.
constexpr size_t kOwnPages = size_t{2} << 20;

}  // namespace

void Bitmap::Release::operator()(uint8_t* pixels) const {
  if (mapped_bytes == 0) {
    delete[] pixels;
  } else {
    ::VirtualFree(pixels, 0, MEM_RELEASE);
  }
}

Bitmap::Bitmap(int32_t width, int32_t height) {
  if (width < 0 || height < 0) throw std::invalid_argument("bitmap size must not be negative");
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width);
  const size_t size = stride_ * static_cast<size_t>(height);
  if (size == 0) return;
  if (size >= kOwnPages) {
    void* pages = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!pages) throw std::bad_alloc();
    data_ = std::unique_ptr<uint8_t[], Release>(static_cast<uint8_t*>(pages), Release(size));
    return;
  }
  // Left uninitialised on purpose, but for the padding: whoever makes a
  // bitmap fills its pixels.
  data_.reset(new uint8_t[size]);
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  if (row_bytes != stride_) {
    for (int32_t y = 0; y < height; ++y) std::memset(data_.get() + y * stride_ + row_bytes, 0, stride_ - row_bytes);
  }
}

}  // namespace pic2bmp
