// Packing and unpacking colours, 32 at a time with SSE2 (part of every
// x86-64 processor), unpacking 64 at a time where the processor has AVX2; a
// last part shorter than 32 goes through a buffer on the
// stack, so that nothing is read or written past the row.
#include "viewer/packed_colours.h"

#include <cstring>

#include "viewer/platform/instruction_set.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace viewer {

namespace {

constexpr int kChunk = 32;  // colours a step takes

#if defined(__SSE2__)
// 32 colours to 16 bytes: in each 16-bit lane the even colour is the low
// byte and the odd one the high byte; the low nibble of one, then the next
// shifted down beside it.
void pack_chunk(const std::uint8_t* colours, std::uint8_t* packed) {
  const __m128i low = _mm_set1_epi16(0x000F);
  const __m128i high = _mm_set1_epi16(0x00F0);
  const auto pairs = [&](__m128i v) {
    return _mm_or_si128(_mm_and_si128(v, low), _mm_and_si128(_mm_srli_epi16(v, 4), high));
  };
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(packed), _mm_packus_epi16(pairs(a), pairs(b)));
}

void unpack_chunk(const std::uint8_t* packed, std::uint8_t* colours) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed));
  const __m128i first = _mm_and_si128(v, nibble);
  const __m128i second = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(colours), _mm_unpacklo_epi8(first, second));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(colours + 16), _mm_unpackhi_epi8(first, second));
}

// 64 colours from 32 bytes where the processor has AVX2: the same split into
// nibbles, interleaved within each 16-byte half and the halves put in order.
constexpr int kWideChunk = 64;

__attribute__((target("avx2"))) void unpack_wide_chunks(const std::uint8_t* packed, int chunks,
                                                        std::uint8_t* colours) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  for (int k = 0; k < chunks; ++k, packed += kWideChunk / 2, colours += kWideChunk) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed));
    const __m256i first = _mm256_and_si256(v, nibble);
    const __m256i second = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    const __m256i low = _mm256_unpacklo_epi8(first, second);
    const __m256i high = _mm256_unpackhi_epi8(first, second);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(colours),
                        _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(colours + 32),
                        _mm256_permute2x128_si256(low, high, 0x31));
  }
}

// The colours unpack_colours can make 64 at a time: none where the
// processor has no AVX2.
int unpack_wide(const std::uint8_t* packed, int count, std::uint8_t* colours) {
  if (viewer::vector_instructions() != viewer::InstructionSet::kAvx2) {
    return 0;
  }
  const int chunks = count / kWideChunk;
  unpack_wide_chunks(packed, chunks, colours);
  return chunks * kWideChunk;
}
#else
int unpack_wide(const std::uint8_t*, int, std::uint8_t*) {
  return 0;
}

void pack_chunk(const std::uint8_t* colours, std::uint8_t* packed) {
  for (int i = 0; i < kChunk; i += 2) {
    packed[i / 2] = static_cast<std::uint8_t>((colours[i] & 0x0F) | (colours[i + 1] & 0x0F) << 4);
  }
}

void unpack_chunk(const std::uint8_t* packed, std::uint8_t* colours) {
  for (int i = 0; i < kChunk; i += 2) {
    colours[i] = packed[i / 2] & 0x0F;
    colours[i + 1] = packed[i / 2] >> 4;
  }
}
#endif

}  // namespace

void pack_colours(const std::uint8_t* colours, int count, std::uint8_t* packed) {
  int i = 0;
  for (; i + kChunk <= count; i += kChunk) {
    pack_chunk(colours + i, packed + i / 2);
  }
  if (i < count) {
    std::uint8_t last[kChunk] = {};
    std::uint8_t out[kChunk / 2];
    std::memcpy(last, colours + i, static_cast<std::size_t>(count - i));
    pack_chunk(last, out);
    std::memcpy(packed + i / 2, out, static_cast<std::size_t>(packed_bytes(count - i)));
  }
}

void unpack_colours(const std::uint8_t* packed, int count, std::uint8_t* colours) {
  int i = unpack_wide(packed, count, colours);
  for (; i + kChunk <= count; i += kChunk) {
    unpack_chunk(packed + i / 2, colours + i);
  }
  if (i < count) {
    std::uint8_t last[kChunk / 2] = {};
    std::uint8_t out[kChunk];
    std::memcpy(last, packed + i / 2, static_cast<std::size_t>(packed_bytes(count - i)));
    unpack_chunk(last, out);
    std::memcpy(colours + i, out, static_cast<std::size_t>(count - i));
  }
}

}  // namespace viewer
