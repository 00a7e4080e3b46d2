#include <windows.h>

#include <new>

#include "platform/bitmap.h"

namespace pic2bmp {
namespace {

// A picture of this size or more gets pages of its own from VirtualAlloc:
// they come zero-filled, row padding included, and VirtualFree returns them
// to the system as soon as the picture is freed instead of leaving them in
// the heap.
constexpr size_t kOwnPages = size_t{2} << 20;

}  // namespace

Bitmap::PixelMemory Bitmap::AllocatePixels(size_t size) {
  if (size < kOwnPages) return {new uint8_t[size], 0};
  void* pages = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!pages) throw std::bad_alloc();
  return {static_cast<uint8_t*>(pages), size};
}

void Bitmap::ReleasePixels(const PixelMemory& memory) {
  if (memory.mapped_bytes == 0) {
    delete[] memory.pixels;
  } else {
    ::VirtualFree(memory.pixels, 0, MEM_RELEASE);
  }
}

}  // namespace pic2bmp
