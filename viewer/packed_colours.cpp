// Packing and unpacking colours, 32 at a time with SSE2 (part of every
// x86-64 processor), the rest one pair at a time.
#include "viewer/packed_colours.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace viewer {

void pack_colours(const std::uint8_t* colours, int count, std::uint8_t* packed) {
  int i = 0;
#if defined(__SSE2__)
  // In each 16-bit lane the even colour is the low byte and the odd one the
  // high byte: low nibble of one, then the next shifted down beside it.
  const __m128i low = _mm_set1_epi16(0x000F);
  const __m128i high = _mm_set1_epi16(0x00F0);
  const auto pairs = [&](__m128i v) {
    return _mm_or_si128(_mm_and_si128(v, low), _mm_and_si128(_mm_srli_epi16(v, 4), high));
  };
  for (; i + 32 <= count; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + i / 2),
                     _mm_packus_epi16(pairs(a), pairs(b)));
  }
#endif
  for (; i + 1 < count; i += 2) {
    packed[i / 2] = static_cast<std::uint8_t>((colours[i] & 0x0F) | (colours[i + 1] & 0x0F) << 4);
  }
  if (i < count) {
    packed[i / 2] = static_cast<std::uint8_t>(colours[i] & 0x0F);
  }
}

void unpack_colours(const std::uint8_t* packed, int count, std::uint8_t* colours) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i nibble = _mm_set1_epi8(0x0F);
  for (; i + 32 <= count; i += 32) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + i / 2));
    const __m128i first = _mm_and_si128(v, nibble);
    const __m128i second = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(colours + i), _mm_unpacklo_epi8(first, second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(colours + i + 16),
                     _mm_unpackhi_epi8(first, second));
  }
#endif
  for (; i + 1 < count; i += 2) {
    colours[i] = packed[i / 2] & 0x0F;
    colours[i + 1] = packed[i / 2] >> 4;
  }
  if (i < count) {
    colours[i] = packed[i / 2] & 0x0F;
  }
}

}  // namespace viewer
