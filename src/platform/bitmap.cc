#include "platform/bitmap.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace pic2bmp {

Bitmap::Bitmap(int32_t width, int32_t height) {
  if (width < 0 || height < 0) throw std::invalid_argument("bitmap size must not be negative");
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width);
  const size_t size = stride_ * static_cast<size_t>(height);
  if (size == 0) return;
  // Left uninitialised on purpose: zeroing a large canvas that is about to be
  // filled costs a full pass over memory.
  data_.reset(new uint8_t[size]);
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  if (row_bytes != stride_) {
    for (int32_t y = 0; y < height; ++y) std::memset(data_.get() + y * stride_ + row_bytes, 0, stride_ - row_bytes);
  }
}

}  // namespace pic2bmp
