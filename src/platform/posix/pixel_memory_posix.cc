#include "platform/bitmap.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace pic2bmp {
namespace {

// A picture of this size or more gets memory of its own, aligned so that the
// system can back it with pages of this size where it has them: a
// 4000 x 3000 picture then costs some 18 page faults instead of 9000 when it
// is first written, and is freed as quickly.
constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kPage = 4096;
// Smaller pictures come from the heap.
constexpr size_t kOwnPages = size_t{128} << 10;

size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

// `size` bytes (whole pages) starting on a large-page boundary.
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

Bitmap::PixelMemory Bitmap::AllocatePixels(size_t size) {
  if (size < kOwnPages) return {new uint8_t[size], 0};
  const size_t mapped = RoundUp(size, kPage);
  if (size < kLargePage) {
    // Faulted in by one call rather than a page fault per page as it is
    // drawn.
    void* pixels = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pixels == MAP_FAILED) throw std::bad_alloc();
    return {static_cast<uint8_t*>(pixels), mapped};
  }
  return {MapLargePages(mapped), mapped};
}

void Bitmap::ReleasePixels(const PixelMemory& memory) {
  if (memory.mapped_bytes == 0) {
    delete[] memory.pixels;
  } else {
    ::munmap(memory.pixels, memory.mapped_bytes);
  }
}

}  // namespace pic2bmp
