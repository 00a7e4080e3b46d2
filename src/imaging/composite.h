#pragma once

#include <cstddef>
#include <cstdint>

namespace pic2bmp {

struct PremultipliedPixel;

// Blends `width` pixels of red, green, blue, alpha (straight alpha) over the
// same number of blue, green, red pixels of a bitmap row, in place. Each
// channel becomes round((s * a + b * (255 - a)) / 255) exactly, so an opaque
// pixel replaces the background and a transparent one leaves it.
void CompositeRow(const uint8_t* rgba, uint8_t* bgr, size_t width);
// The same blend over the pixels of `under` (a row of the background, say),
// written to `bgr`; `under` may be `bgr` itself.
void CompositeRowOver(const uint8_t* rgba, const uint8_t* under, uint8_t* bgr, size_t width);

// The same blend for pixels that come out of the resampler, whose colour is
// already weighted by alpha: each channel becomes p + b * (255 - a) / 255,
// rounded and clipped to 0..255 (the filter may overshoot a little).
void CompositePremultipliedRow(const PremultipliedPixel* pixels, uint8_t* bgr, size_t width);

// The blend of CompositeRow written out in AVX2 for x86-64, where it is
// chosen at run time when the CPU supports AVX2. The bitmap's packed
// three-byte pixels defeat the compiler's auto-vectorisation of the plain
// loop; by hand they are shuffled out to four bytes, blended in 16-bit
// lanes and packed back, eight pixels at a time.
#if defined(__x86_64__) && defined(__GNUC__)
#define PIC2BMP_COMPOSITE_AVX2 1

bool CanCompositeWithAvx2();

// Blends the first pixels of the row, a multiple of eight, exactly as
// CompositeRowOver does, and returns how many; the rest are the caller's.
size_t CompositeRowAvx2(const uint8_t* rgba, const uint8_t* under, uint8_t* bgr, size_t width);

#endif

}  // namespace pic2bmp
