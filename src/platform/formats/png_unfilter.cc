#include "platform/formats/png_unfilter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pic2bmp {
namespace {

enum Filter : uint8_t { kNone, kSub, kUp, kAverage, kPaeth };

uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

void UnfilterAny(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes, size_t bpp) {
  switch (filter) {
    case kSub:
      for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      break;
    case kUp:
      for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      break;
    case kAverage:
      for (size_t i = 0; i < bytes; ++i) {
        const unsigned left = i >= bpp ? row[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + ((left + prior[i]) >> 1));
      }
      break;
    case kPaeth:
      for (size_t i = 0; i < bytes; ++i) {
        const int left = i >= bpp ? row[i - bpp] : 0;
        const int upper_left = i >= bpp ? prior[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + PaethPredictor(left, prior[i], upper_left));
      }
      break;
    default:
      break;
  }
}

#if defined(__SSE2__)
// Three- and four-byte pixels, one pixel at a time in a vector: each pixel
// needs its left neighbour's result, so the bytes of one pixel are all the
// width there is.
template <size_t kBpp>
__m128i LoadPixel(const uint8_t* p) {
  int32_t value = 0;
  std::memcpy(&value, p, kBpp);
  return _mm_cvtsi32_si128(value);
}

template <size_t kBpp>
void StorePixel(uint8_t* p, __m128i pixel) {
  const int32_t value = _mm_cvtsi128_si32(pixel);
  std::memcpy(p, &value, kBpp);
}

template <size_t kBpp>
void UnfilterPixels(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes) {
  const __m128i zero = _mm_setzero_si128();
  __m128i left = zero;
  __m128i upper_left = zero;
  switch (filter) {
    case kSub:
      for (size_t i = 0; i < bytes; i += kBpp) {
        left = _mm_add_epi8(LoadPixel<kBpp>(row + i), left);
        StorePixel<kBpp>(row + i, left);
      }
      break;
    case kAverage: {
      const __m128i one = _mm_set1_epi8(1);
      for (size_t i = 0; i < bytes; i += kBpp) {
        const __m128i up = LoadPixel<kBpp>(prior + i);
        // avg_epu8 rounds up; the filter rounds down.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
        left = _mm_add_epi8(LoadPixel<kBpp>(row + i), mean);
        StorePixel<kBpp>(row + i, left);
      }
      break;
    }
    case kPaeth:
      for (size_t i = 0; i < bytes; i += kBpp) {
        const __m128i up = LoadPixel<kBpp>(prior + i);
        const __m128i a = _mm_unpacklo_epi8(left, zero);
        const __m128i b = _mm_unpacklo_epi8(up, zero);
        const __m128i c = _mm_unpacklo_epi8(upper_left, zero);
        const __m128i b_c = _mm_sub_epi16(b, c);
        const __m128i a_c = _mm_sub_epi16(a, c);
        const __m128i both = _mm_add_epi16(b_c, a_c);
        const __m128i pa = _mm_max_epi16(b_c, _mm_sub_epi16(zero, b_c));
        const __m128i pb = _mm_max_epi16(a_c, _mm_sub_epi16(zero, a_c));
        const __m128i pc = _mm_max_epi16(both, _mm_sub_epi16(zero, both));
        const __m128i smallest = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
        // Ties go to a, then b, as the predictor says.
        const __m128i take_a = _mm_cmpeq_epi16(pa, smallest);
        const __m128i take_b = _mm_andnot_si128(take_a, _mm_cmpeq_epi16(pb, smallest));
        const __m128i take_c = _mm_andnot_si128(_mm_or_si128(take_a, take_b), _mm_set1_epi16(-1));
        const __m128i predicted = _mm_or_si128(_mm_or_si128(_mm_and_si128(take_a, a), _mm_and_si128(take_b, b)),
                                               _mm_and_si128(take_c, c));
        left = _mm_add_epi8(LoadPixel<kBpp>(row + i), _mm_packus_epi16(predicted, zero));
        StorePixel<kBpp>(row + i, left);
        upper_left = up;
      }
      break;
    default:
      break;
  }
}
#endif

}  // namespace

bool UnfilterPngRow(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes, unsigned pixel_bytes) {
  if (filter > kPaeth) return false;
  if (filter == kNone) return true;
#if defined(__SSE2__)
  if (filter != kUp && pixel_bytes == 4) {
    UnfilterPixels<4>(filter, row, prior, bytes);
    return true;
  }
  if (filter != kUp && pixel_bytes == 3) {
    UnfilterPixels<3>(filter, row, prior, bytes);
    return true;
  }
#endif
  UnfilterAny(filter, row, prior, bytes, pixel_bytes);
  return true;
}

}  // namespace pic2bmp
