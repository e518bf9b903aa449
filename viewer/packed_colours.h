// Colour numbers (0 to 15) kept two to a byte, the first of each pair in the
// low half: a screen's rows in half the memory. Pure: bytes in, bytes out.
#pragma once

#include <cstdint>

namespace viewer {

// The bytes `count` colours take packed.
constexpr int packed_bytes(int count) {
  return (count + 1) / 2;
}

// Packs colours[0, count) into packed[0, packed_bytes(count)); only the low
// four bits of each colour are kept.
void pack_colours(const std::uint8_t* colours, int count, std::uint8_t* packed);

// Writes colours[0, count) back from what pack_colours made, and nothing
// past them.
void unpack_colours(const std::uint8_t* packed, int count, std::uint8_t* colours);

}  // namespace viewer
