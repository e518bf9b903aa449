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

}  // namespace display
