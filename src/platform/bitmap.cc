#include "platform/bitmap.h"

#include <sys/mman.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace pic2bmp {
namespace {

// A picture of this size or more gets memory of its own, aligned so that the
// system can back it with pages of this size where it has them: a
// 4000 x 3000 picture then costs some 18 page faults instead of 9000 when it
// is first written, and is freed as quickly.
constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kPage = 4096;

size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

// `size` bytes (rounded up to whole pages) starting on a large-page boundary.
uint8_t* MapLargePages(size_t size) {
  const size_t reserved = size + kLargePage;
  void* mapping = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<uint8_t*>(mapping);
  const auto offset = reinterpret_cast<uintptr_t>(base) % kLargePage;
  uint8_t* start = offset == 0 ? base : base + (kLargePage - offset);
  if (start != base) ::munmap(base, static_cast<size_t>(start - base));
  uint8_t* end = start + size;
  uint8_t* reserved_end = base + reserved;
  if (end != reserved_end) ::munmap(end, static_cast<size_t>(reserved_end - end));
  // Only advice: without large pages the memory works all the same.
  ::madvise(start, size, MADV_HUGEPAGE);
  return start;
}

}  // namespace

void Bitmap::Release::operator()(uint8_t* pixels) const {
  if (mapped_bytes == 0) {
    delete[] pixels;
  } else {
    ::munmap(pixels, mapped_bytes);
  }
}

Bitmap::Bitmap(int32_t width, int32_t height) {
  if (width < 0 || height < 0) throw std::invalid_argument("bitmap size must not be negative");
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width);
  const size_t size = stride_ * static_cast<size_t>(height);
  if (size == 0) return;
  // Left uninitialised on purpose: zeroing a large canvas that is about to be
  // filled costs a full pass over memory.
  if (size >= kLargePage) {
    const size_t mapped = RoundUp(size, kPage);
    data_ = std::unique_ptr<uint8_t[], Release>(MapLargePages(mapped), Release(mapped));
    // Fresh mappings come zeroed, padding included.
    return;
  }
  data_.reset(new uint8_t[size]);
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  if (row_bytes != stride_) {
    for (int32_t y = 0; y < height; ++y) std::memset(data_.get() + y * stride_ + row_bytes, 0, stride_ - row_bytes);
  }
}

}  // namespace pic2bmp
