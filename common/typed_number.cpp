// Scanning of typed reals and port addresses, and the digit helpers under them.
#include "common/typed_number.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/decimal.h"

namespace common {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_word(const char* p, const char* word) {
  for (; *word != '\0'; ++p, ++word) {
    if (lower(*p) != *word) {
      return false;
    }
  }
  return true;
}

int hex_digit(char c) {
  if (is_digit(c)) {
    return c - '0';
  }
  const char l = lower(c);
  if (l >= 'a' && l <= 'f') {
    return l - 'a' + 10;
  }
  return -1;
}

}  // namespace

double parse_real(const char* text) {
  bool negative = false;
  const char* p = common::skip_blanks_and_sign(text, negative);
  if (starts_with_word(p, "inf") || starts_with_word(p, "nan")) {
    const double magnitude = lower(*p) == 'i' ? HUGE_VAL : std::nan("");
    return negative ? -magnitude : magnitude;
  }
  // Take the longest prefix of the form digits [. digits] [e [sign] digits]
  // with at least one digit before the exponent; hexadecimal forms are not
  // numbers here, so "0x378" reads as 0.
  std::string number(negative ? "-" : "");
  bool mantissa_digits = false;
  while (is_digit(*p)) {
    number.push_back(*p++);
    mantissa_digits = true;
  }
  if (*p == '.') {
    number.push_back(*p++);
    while (is_digit(*p)) {
      number.push_back(*p++);
      mantissa_digits = true;
    }
  }
  if (!mantissa_digits) {
    return 0.0;
  }
  if (lower(*p) == 'e') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') {
      ++q;
    }
    if (is_digit(*q)) {
      while (p != q) {
        number.push_back(*p++);
      }
      while (is_digit(*p)) {
        number.push_back(*p++);
      }
    }
  }
  // The C library rounds the decimal text to the nearest double.
  return std::strtod(number.c_str(), nullptr);
}

std::optional<std::int32_t> parse_port_address(const char* text) {
  bool negative = false;
  const char* p = common::skip_blanks_and_sign(text, negative);
  bool any = false;
  if (*p == '0') {
    // A leading 0 is a value by itself, whether or not "x" and digits follow.
    any = true;
    ++p;
    if (lower(*p) == 'x' && hex_digit(p[1]) >= 0) {
      ++p;
    }
  }
  std::uint32_t value = 0;
  for (; hex_digit(*p) >= 0; ++p) {
    value = value * 16u + static_cast<std::uint32_t>(hex_digit(*p));
    any = true;
  }
  if (!any) {
    return std::nullopt;
  }
  if (negative) {
    value = 0u - value;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace common
