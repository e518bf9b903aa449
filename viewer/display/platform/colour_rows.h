// A row of the screen's colour numbers turned into a window's 32-bit pixels:
// the last step of every frame, 307 200 look-ups in a 16-entry table. Where
// the processor can, several pixels go at a time: eight through permutes
// (x86 with AVX2) or sixteen through byte shuffles (SSSE3); elsewhere one at
// a time.
// Pure; asks viewer/platform/instruction_set which code runs.
#pragma once

#include <cstdint>

namespace display {

// pixels[i] = colours[numbers[i] & 0x0F] for i below count.
void colour_row(const std::uint8_t* numbers, std::uint32_t* pixels, int count,
                const std::uint32_t colours[16]);

// The same pixels, for memory that another process reads next (a window's
// shared framebuffer, which the X server copies from): where the processor
// can (AVX2), its whole 64-byte lines are written with stores that pass the
// caches by, so that no line is first fetched only to be overwritten and
// none is left for the reader to fetch from this processor's cache. Such
// stores reach memory in no set order: finish_streamed_rows() once, after
// the last row and before the pixels are handed over (a fence per row would
// cost more than the rows themselves).
void colour_row_streamed(const std::uint8_t* numbers, std::uint32_t* pixels, int count,
                         const std::uint32_t colours[16]);
void finish_streamed_rows();

}  // namespace display
