// The numbers an operator types at kaldrone's prompts: a real and a
// hexadecimal port address, read as the programs have always read them.
// Pure text scanning; touches nothing else.
#pragma once

#include <cstdint>
#include <optional>

namespace common {

// A real typed by the operator: leading blanks, an optional sign, digits with
// an optional point and exponent, or INF / NAN; the rest of the text is
// ignored. Text without a number gives 0.0.
double parse_real(const char* text);

// A port address typed by the operator, read as hexadecimal: leading
// blanks, an optional sign, an optional 0x, hexadecimal digits (wrapping at
// 32 bits). No value when there is neither a digit nor a leading 0.
std::optional<std::int32_t> parse_port_address(const char* text);

}  // namespace common
