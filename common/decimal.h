// Decimal conversion of command-line numbers, as the programs have always
// done it: a 32-bit long that wraps on overflow rather than saturating.
// Pure: strings in, numbers out.
#pragma once

#include <cstdint>

namespace common {

// Skips leading white space (space, \t, \n, \v, \f, \r) and one optional
// sign, as every number typed to these programs may start; returns where the
// digits begin and sets `negative` for a '-'.
const char* skip_blanks_and_sign(const char* text, bool& negative);

// Reads optional leading white space (space, \t, \n, \v, \f, \r), one optional
// sign, then decimal digits up to the first other character. The value wraps
// modulo 2^32 on overflow; text without digits gives 0. The programs' long
// held 32 bits; on this system a long holds 64, so the name says the width.
std::int32_t decimal_int32(const char* text);

// The low 16 bits of a converted 32-bit value, read as a signed int.
inline std::int16_t low16_signed(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}

// The low 16 bits of a converted 32-bit value, read as unsigned.
inline std::uint16_t low16_unsigned(std::int32_t value) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value));
}

}  // namespace common
