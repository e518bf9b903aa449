// How a raw image's samples lie in its file: their byte order, and the
// buffer each row is read whole into, which bounds the width.
#pragma once

#include <cstdint>

namespace viewer {

// The byte order of the samples, the command line's `mode`.
enum class ByteOrder : std::uint8_t {
  kIntel = 0,     // low byte first
  kMotorola = 1,  // high byte first
};

// One image row is read whole into a 4096-byte buffer.
inline constexpr int kRowBuffer_bytes = 4096;
inline constexpr int kMaxWidth = kRowBuffer_bytes / 2;

}  // namespace viewer
