// Colour numbers to 32-bit pixels: plain, SSSE3 and AVX2 builds of one loop.
#include "viewer/display/platform/colour_rows.h"

#include "viewer/platform/instruction_set.h"

#if MORVIK_X86_INTRINSICS
#include <immintrin.h>
#endif

namespace display {

namespace {

void colour_row_plain(const std::uint8_t* numbers, std::uint32_t* pixels, int count,
                      const std::uint32_t colours[16]) {
  for (int i = 0; i < count; ++i) {
    pixels[i] = colours[numbers[i] & 0x0F];
  }
}

#if MORVIK_X86_INTRINSICS
// Each of the four bytes of a pixel has its own 16-entry table; one shuffle
// looks up sixteen numbers in it, and three rounds of interleaving put the
// bytes of each pixel together again.
__attribute__((target("ssse3"))) void colour_row_ssse3(const std::uint8_t* numbers,
                                                       std::uint32_t* pixels, int count,
                                                       const std::uint32_t colours[16]) {
  alignas(16) std::uint8_t bytes[4][16];
  for (int c = 0; c < 16; ++c) {
    for (int b = 0; b < 4; ++b) {
      bytes[b][c] = static_cast<std::uint8_t>(colours[c] >> (8 * b));
    }
  }
  const __m128i table0 = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[0]));
  const __m128i table1 = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[1]));
  const __m128i table2 = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[2]));
  const __m128i table3 = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[3]));
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i index =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(numbers + i)), low_nibble);
    const __m128i byte0 = _mm_shuffle_epi8(table0, index);
    const __m128i byte1 = _mm_shuffle_epi8(table1, index);
    const __m128i byte2 = _mm_shuffle_epi8(table2, index);
    const __m128i byte3 = _mm_shuffle_epi8(table3, index);
    const __m128i low01 = _mm_unpacklo_epi8(byte0, byte1);
    const __m128i high01 = _mm_unpackhi_epi8(byte0, byte1);
    const __m128i low23 = _mm_unpacklo_epi8(byte2, byte3);
    const __m128i high23 = _mm_unpackhi_epi8(byte2, byte3);
    __m128i* out = reinterpret_cast<__m128i*>(pixels + i);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(low01, low23));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low01, low23));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high01, high23));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high01, high23));
  }
  colour_row_plain(numbers + i, pixels + i, count - i, colours);
}

// Eight pixels: the colour number picks a pixel from each half of the
// table (one permute per half), and its bit 3, moved to the sign bit,
// chooses between the two.
__attribute__((target("avx2"))) inline __m256i eight_pixels_avx2(const std::uint8_t* numbers,
                                                                 __m256i low_half,
                                                                 __m256i high_half) {
  const __m256i index = _mm256_and_si256(
      _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(numbers))),
      _mm256_set1_epi32(0x0F));
  const __m256 from_low = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(low_half, index));
  const __m256 from_high = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(high_half, index));
  const __m256 high = _mm256_castsi256_ps(_mm256_slli_epi32(index, 28));
  return _mm256_castps_si256(_mm256_blendv_ps(from_low, from_high, high));
}

__attribute__((target("avx2"))) void colour_row_avx2(const std::uint8_t* numbers,
                                                     std::uint32_t* pixels, int count,
                                                     const std::uint32_t colours[16]) {
  const __m256i low_half = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours));
  const __m256i high_half = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours + 8));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i),
                        eight_pixels_avx2(numbers + i, low_half, high_half));
  }
  colour_row_plain(numbers + i, pixels + i, count - i, colours);
}

// The pixels before the first 64-byte line of `pixels` as usual, then a
// whole line (sixteen pixels) per step with streaming stores: a line written
// whole at once leaves the processor as one write, where parts of lines
// written this way are slow.
constexpr std::uintptr_t kLine_bytes = 64;

int pixels_before_line(const std::uint32_t* pixels, int count) {
  const auto misalignment = reinterpret_cast<std::uintptr_t>(pixels) % kLine_bytes;
  const int before =
      static_cast<int>((kLine_bytes - misalignment) % kLine_bytes / sizeof(std::uint32_t));
  return before < count ? before : count;
}

__attribute__((target("avx2"))) void colour_row_streamed_avx2(const std::uint8_t* numbers,
                                                              std::uint32_t* pixels, int count,
                                                              const std::uint32_t colours[16]) {
  const __m256i low_half = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours));
  const __m256i high_half = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours + 8));
  int i = pixels_before_line(pixels, count);
  colour_row_plain(numbers, pixels, i, colours);
  for (; i + 16 <= count; i += 16) {
    auto* line = reinterpret_cast<__m256i*>(pixels + i);
    _mm256_stream_si256(line, eight_pixels_avx2(numbers + i, low_half, high_half));
    _mm256_stream_si256(line + 1, eight_pixels_avx2(numbers + i + 8, low_half, high_half));
  }
  colour_row_plain(numbers + i, pixels + i, count - i, colours);
}
#endif

}  // namespace

void colour_row_streamed(const std::uint8_t* numbers, std::uint32_t* pixels, int count,
                         const std::uint32_t colours[16]) {
#if MORVIK_X86_INTRINSICS
  if (viewer::vector_instructions() == viewer::InstructionSet::kAvx2) {
    colour_row_streamed_avx2(numbers, pixels, count, colours);
    return;
  }
#endif
  colour_row(numbers, pixels, count, colours);
}

void finish_streamed_rows() {
#if MORVIK_X86_INTRINSICS
  if (viewer::vector_instructions() == viewer::InstructionSet::kAvx2) {
    _mm_sfence();
  }
#endif
}

void colour_row(const std::uint8_t* numbers, std::uint32_t* pixels, int count,
                const std::uint32_t colours[16]) {
#if MORVIK_X86_INTRINSICS
  switch (viewer::vector_instructions()) {
    case viewer::InstructionSet::kAvx2:
      colour_row_avx2(numbers, pixels, count, colours);
      return;
    case viewer::InstructionSet::kSsse3:
      colour_row_ssse3(numbers, pixels, count, colours);
      return;
    default:
      break;
  }
#endif
  colour_row_plain(numbers, pixels, count, colours);
}

}  // namespace display
