#include "imaging/composite.h"

#include "imaging/resample.h"

// Every conversion runs these loops once per pixel. They are written so that
// the compiler vectorises them; the packed three-byte BGR rows need byte
// shuffles that the x86-64 baseline (SSE2) lacks, so on x86-64 the
// straight-alpha blend has hand-written AVX2 code of its own, and the
// premultiplied one an AVX2 clone (target_clones) that the dynamic loader
// picks through an ifunc.
#if defined(__x86_64__) && defined(__ELF__)
#define PIC2BMP_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define PIC2BMP_VECTOR_CLONES
#endif

namespace pic2bmp {

namespace {

// The plain loop, for the pixels the vector code leaves and for machines
// without it.
void CompositeEachPixel(const uint8_t* __restrict rgba, const uint8_t* under, uint8_t* bgr, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    const uint32_t alpha = rgba[4 * i + 3];
    for (size_t c = 0; c < 3; ++c) {
      // t / 255 rounded to nearest, without a division: for every t up to
      // 255 * 255, (t + 128 + ((t + 128) >> 8)) >> 8 is exact, and t / 255
      // is never halfway between two integers.
      const uint32_t t = rgba[4 * i + 2 - c] * alpha + under[3 * i + c] * (255 - alpha) + 128;
      bgr[3 * i + c] = static_cast<uint8_t>((t + (t >> 8)) >> 8);
    }
  }
}

}  // namespace

void CompositeRow(const uint8_t* rgba, uint8_t* bgr, size_t width) { CompositeRowOver(rgba, bgr, bgr, width); }

void CompositeRowOver(const uint8_t* rgba, const uint8_t* under, uint8_t* bgr, size_t width) {
  size_t done = 0;
#ifdef PIC2BMP_COMPOSITE_AVX2
  if (CanCompositeWithAvx2()) done = CompositeRowAvx2(rgba, under, bgr, width);
#endif
  CompositeEachPixel(rgba + 4 * done, under + 3 * done, bgr + 3 * done, width - done);
}

PIC2BMP_VECTOR_CLONES
void CompositePremultipliedRow(const PremultipliedPixel* __restrict pixels, uint8_t* __restrict bgr, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    const float colour[3] = {pixels[i].b, pixels[i].g, pixels[i].r};
    const float keep = (255.0f - pixels[i].a) * (1.0f / 255.0f);
    for (size_t c = 0; c < 3; ++c) {
      // Clipped as integers: float comparisons would keep the loop scalar.
      // The filter's overshoot is bounded, so the conversion cannot overflow.
      int32_t value = static_cast<int32_t>(colour[c] + bgr[3 * i + c] * keep + 0.5f);
      value = value < 0 ? 0 : value;
      value = value > 255 ? 255 : value;
      bgr[3 * i + c] = static_cast<uint8_t>(value);
    }
  }
}

}  // namespace pic2bmp
