#pragma once

#include <cstddef>
#include <cstdint>

namespace pic2bmp {

// Memory for a picture's pixels, obtained the way that suits its size: a
// large picture gets pages of its own, which the system hands out zeroed and
// takes back at once, instead of heap memory.
struct PixelMemory {
  uint8_t* pixels = nullptr;
  // Bytes of pages of its own, to give back through ReleasePixels; 0 for
  // heap memory (new[]).
  size_t mapped_bytes = 0;
};

// At least `size` bytes, left as the system gives them: pages of its own
// come zeroed, heap memory does not. Throws std::bad_alloc.
PixelMemory AllocatePixels(size_t size);
void ReleasePixels(const PixelMemory& memory);

}  // namespace pic2bmp
