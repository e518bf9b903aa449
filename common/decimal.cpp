// Decimal conversion with the wrapping 32-bit arithmetic the programs use.
#include "common/decimal.h"

namespace common {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

const char* skip_blanks_and_sign(const char* text, bool& negative) {
  const char* p = text;
  while (is_blank(*p)) {
    ++p;
  }
  negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  return p;
}

std::int32_t decimal_int32(const char* text) {
  bool negative = false;
  const char* p = skip_blanks_and_sign(text, negative);
  // Unsigned arithmetic wraps by definition, which is exactly the 32-bit
  // overflow behaviour wanted here.
  std::uint32_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    ++p;
  }
  if (negative) {
    value = 0u - value;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace common
