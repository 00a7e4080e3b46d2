#include "codecs/png/png_reading.h"

#include <algorithm>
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

// Unfilters the bytes from `from` on; those before are unfiltered already.
void UnfilterAny(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes, size_t bpp, size_t from) {
  switch (filter) {
    case kSub:
      for (size_t i = std::max(from, bpp); i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      break;
    case kUp:
      for (size_t i = from; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      break;
    case kAverage:
      for (size_t i = from; i < bytes; ++i) {
        const unsigned left = i >= bpp ? row[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + ((left + prior[i]) >> 1));
      }
      break;
    case kPaeth:
      for (size_t i = from; i < bytes; ++i) {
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
// Pixels of 2 to 8 bytes, one pixel per vector: each depends on its left
// neighbour's result, so the only parallelism is across one pixel's bytes.
// A pixel is loaded with the bytes after it up to the load's width; those
// lanes of the neighbours are kept at zero, so that the extra bytes are
// stored back unchanged; and the next pixel is loaded before this one is
// stored, so that no load stalls on a store it overlaps. The last pixels,
// where a load would read past the row's end, are left to the caller.
template <size_t kLoad>
__m128i Load(const uint8_t* p) {
  if constexpr (kLoad == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  int32_t value;
  std::memcpy(&value, p, 4);
  return _mm_cvtsi32_si128(value);
}

template <size_t kLoad>
void Store(uint8_t* p, __m128i pixel) {
  if constexpr (kLoad == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), pixel);
  } else {
    const int32_t value = _mm_cvtsi128_si32(pixel);
    std::memcpy(p, &value, 4);
  }
}

template <size_t kBpp, size_t kLoad = kBpp <= 4 ? 4 : 8>
size_t UnfilterPixels(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes) {
  alignas(16) uint8_t lanes[16] = {};
  std::memset(lanes, 0xFF, kBpp);
  const __m128i pixel_lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
  const __m128i zero = _mm_setzero_si128();
  __m128i left = zero;
  __m128i upper_left = zero;
  // The pixel at i, still filtered; next() returns it and loads the one
  // after it.
  size_t i = 0;
  __m128i filtered = kLoad <= bytes ? Load<kLoad>(row) : zero;
  auto next = [&] {
    const __m128i current = filtered;
    if (i + kBpp + kLoad <= bytes) filtered = Load<kLoad>(row + i + kBpp);
    return current;
  };
  auto keep = [&](__m128i sum) {
    if constexpr (kLoad == kBpp) return sum;
    return _mm_and_si128(sum, pixel_lanes);
  };
  switch (filter) {
    case kSub:
      for (; i + kLoad <= bytes; i += kBpp) {
        const __m128i sum = _mm_add_epi8(next(), left);
        Store<kLoad>(row + i, sum);
        left = keep(sum);
      }
      break;
    case kAverage: {
      const __m128i one = _mm_set1_epi8(1);
      for (; i + kLoad <= bytes; i += kBpp) {
        const __m128i up = keep(Load<kLoad>(prior + i));
        // avg_epu8 rounds up; the filter rounds down.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), one));
        const __m128i sum = _mm_add_epi8(next(), mean);
        Store<kLoad>(row + i, sum);
        left = keep(sum);
      }
      break;
    }
    case kPaeth:
      for (; i + kLoad <= bytes; i += kBpp) {
        const __m128i up = keep(Load<kLoad>(prior + i));
        const __m128i a = _mm_unpacklo_epi8(left, zero);
        const __m128i b = _mm_unpacklo_epi8(up, zero);
        const __m128i c = _mm_unpacklo_epi8(upper_left, zero);
        const __m128i b_c = _mm_sub_epi16(b, c);
        const __m128i a_c = _mm_sub_epi16(a, c);
        const __m128i both = _mm_add_epi16(b_c, a_c);
        const __m128i pa = _mm_max_epi16(b_c, _mm_sub_epi16(zero, b_c));
        const __m128i pb = _mm_max_epi16(a_c, _mm_sub_epi16(zero, a_c));
        const __m128i pc = _mm_max_epi16(both, _mm_sub_epi16(zero, both));
        // Ties go to a, then b, as the predictor says.
        const __m128i take_a = _mm_and_si128(_mm_cmpgt_epi16(pb, _mm_sub_epi16(pa, _mm_set1_epi16(1))),
                                             _mm_cmpgt_epi16(pc, _mm_sub_epi16(pa, _mm_set1_epi16(1))));
        const __m128i take_b = _mm_cmpgt_epi16(pc, _mm_sub_epi16(pb, _mm_set1_epi16(1)));
        const __m128i b_or_c = _mm_or_si128(_mm_and_si128(take_b, b), _mm_andnot_si128(take_b, c));
        const __m128i predicted = _mm_or_si128(_mm_and_si128(take_a, a), _mm_andnot_si128(take_a, b_or_c));
        const __m128i sum = _mm_add_epi8(next(), _mm_packus_epi16(predicted, zero));
        Store<kLoad>(row + i, sum);
        left = keep(sum);
        upper_left = up;
      }
      break;
    default:
      break;
  }
  return i;
}
#endif

}  // namespace

bool UnfilterPngRow(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes, unsigned pixel_bytes) {
  if (filter > kPaeth) return false;
  if (filter == kNone) return true;
  size_t done = 0;
#if defined(__SSE2__)
  if (filter != kUp) {
    switch (pixel_bytes) {
      case 2: done = UnfilterPixels<2>(filter, row, prior, bytes); break;
      case 3: done = UnfilterPixels<3>(filter, row, prior, bytes); break;
      case 4: done = UnfilterPixels<4>(filter, row, prior, bytes); break;
      case 6: done = UnfilterPixels<6>(filter, row, prior, bytes); break;
      case 8: done = UnfilterPixels<8>(filter, row, prior, bytes); break;
      default: break;
    }
  }
#endif
  UnfilterAny(filter, row, prior, bytes, pixel_bytes, done);
  return true;
}

}  // namespace pic2bmp
