#include "imaging/composite.h"

#ifdef PIC2BMP_COMPOSITE_AVX2

#include <immintrin.h>

#include <cstring>

namespace pic2bmp {
namespace {

constexpr int8_t kNone = -1;

// vpshufb tables, each working within a 128-bit lane (four pixels): red,
// green, blue, alpha in, blue, green, red and a zero out; the alpha copied
// into the three colour bytes; twelve bitmap bytes spread to four pixels of
// four bytes; and packed back.
alignas(32) constexpr int8_t kColours[32] = {2, 1, 0, kNone, 6, 5, 4, kNone, 10, 9, 8, kNone, 14, 13, 12, kNone,
                                             2, 1, 0, kNone, 6, 5, 4, kNone, 10, 9, 8, kNone, 14, 13, 12, kNone};
alignas(32) constexpr int8_t kAlphas[32] = {3, 3, 3, kNone, 7, 7, 7, kNone, 11, 11, 11, kNone, 15, 15, 15, kNone,
                                            3, 3, 3, kNone, 7, 7, 7, kNone, 11, 11, 11, kNone, 15, 15, 15, kNone};
// The low lane's bitmap bytes are its first twelve, the high lane's its
// last twelve (it is loaded from eight bytes further on, which keeps the
// load inside the row).
alignas(32) constexpr int8_t kSpread[32] = {0, 1, 2,  kNone, 3,  4,  5,  kNone, 6,  7,  8,  kNone, 9,  10, 11, kNone,
                                            4, 5, 6,  kNone, 7,  8,  9,  kNone, 10, 11, 12, kNone, 13, 14, 15, kNone};
// Packed back: the low lane's twelve bytes first; the high lane's go to
// bytes 4..15, to be stored eight bytes on.
alignas(32) constexpr int8_t kPack[32] = {0,     1,     2,     4,     5,     6,     8,     9,
                                          10,    12,    13,    14,    kNone, kNone, kNone, kNone,
                                          kNone, kNone, kNone, kNone, 0,     1,     2,     4,
                                          5,     6,     8,     9,     10,    12,    13,    14};

__attribute__((target("avx2"))) inline __m256i Load(const int8_t* table) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(table));
}

// round(t / 255) for the blend's t, as the plain loop has it; every value
// stays below 65536.
__attribute__((target("avx2"))) inline __m256i Blend(__m256i source, __m256i alpha, __m256i back) {
  const __m256i full = _mm256_set1_epi16(255);
  const __m256i half = _mm256_set1_epi16(128);
  __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(source, alpha),
                               _mm256_mullo_epi16(back, _mm256_sub_epi16(full, alpha)));
  t = _mm256_add_epi16(t, half);
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

}  // namespace

bool CanCompositeWithAvx2() { return __builtin_cpu_supports("avx2"); }

__attribute__((target("avx2"))) size_t CompositeRowAvx2(const uint8_t* rgba, const uint8_t* under_row, uint8_t* bgr, size_t width) {
  const __m256i colours = Load(kColours);
  const __m256i alphas = Load(kAlphas);
  const __m256i spread = Load(kSpread);
  const __m256i pack = Load(kPack);
  const __m256i zero = _mm256_setzero_si256();
  size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba + 4 * x));
    const uint8_t* in = under_row + 3 * x;
    uint8_t* out = bgr + 3 * x;
    const __m256i under = _mm256_shuffle_epi8(
        _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        spread);
    const __m256i colour = _mm256_shuffle_epi8(source, colours);
    const __m256i alpha = _mm256_shuffle_epi8(source, alphas);
    const __m256i low = Blend(_mm256_unpacklo_epi8(colour, zero), _mm256_unpacklo_epi8(alpha, zero),
                              _mm256_unpacklo_epi8(under, zero));
    const __m256i high = Blend(_mm256_unpackhi_epi8(colour, zero), _mm256_unpackhi_epi8(alpha, zero),
                               _mm256_unpackhi_epi8(under, zero));
    const __m256i packed = _mm256_shuffle_epi8(_mm256_packus_epi16(low, high), pack);
    // The high lane is stored first, its first four bytes still wrong; the
    // low lane's twelve bytes then overwrite them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm256_extracti128_si256(packed, 1));
    const __m128i first = _mm256_castsi256_si128(packed);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), first);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(first, 8));
    std::memcpy(out + 8, &last, 4);
  }
  return x;
}

}  // namespace pic2bmp

#endif
