#include "platform/bitmap.h"

#include <cstring>
#include <stdexcept>

#include "platform/pixel_memory.h"

namespace pic2bmp {

void Bitmap::Release::operator()(uint8_t* pixels) const { ReleasePixels({pixels, mapped_bytes}); }

Bitmap::Bitmap(int32_t width, int32_t height) {
  if (width < 0 || height < 0) throw std::invalid_argument("bitmap size must not be negative");
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width);
  const size_t size = stride_ * static_cast<size_t>(height);
  if (size == 0) return;
  // Left uninitialised on purpose: zeroing a large canvas that is about to be
  // filled costs a full pass over memory.
  const PixelMemory memory = AllocatePixels(size);
  data_ = std::unique_ptr<uint8_t[], Release>(memory.pixels, Release(memory.mapped_bytes));
  // Pages of its own come zeroed, padding included.
  if (memory.mapped_bytes != 0) return;
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  if (row_bytes != stride_) {
    for (int32_t y = 0; y < height; ++y) std::memset(data_.get() + y * stride_ + row_bytes, 0, stride_ - row_bytes);
  }
}

}  // namespace pic2bmp
