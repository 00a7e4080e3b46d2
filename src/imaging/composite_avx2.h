#pragma once

#include <cstddef>
#include <cstdint>

// The blend of CompositeRow written out in AVX2 for x86-64, where it is
// chosen at run time when the CPU supports AVX2. The bitmap's packed
// three-byte pixels defeat the compiler's auto-vectorisation of the plain
// loop; by hand they are shuffled out to four bytes, blended in 16-bit
// lanes and packed back, eight pixels at a time.
#if defined(__x86_64__) && defined(__GNUC__)
#define PIC2BMP_COMPOSITE_AVX2 1

namespace pic2bmp {

bool CanCompositeWithAvx2();

// Blends the first pixels of the row, a multiple of eight, exactly as
// CompositeRowOver does, and returns how many; the rest are the caller's.
size_t CompositeRowAvx2(const uint8_t* rgba, const uint8_t* under, uint8_t* bgr, size_t width);

}  // namespace pic2bmp

#endif
