/*
 * Checks the reading of typed real numbers and hexadecimal port addresses. Both skip leading
 * blanks and ignore what follows the number. They differ on text without a number: a real becomes
 * 0.0, just like a typed zero, while an address comes back empty.
 */
#include "common/typed_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

namespace {

struct RealCase {
  const char* text;
  double value;
};

TEST(ParseReal, ReadsDecimalNumbersAndIgnoresTheRest) {
  const RealCase cases[] = {
      {"37.3", 37.3}, {"  -8.0", -8.0}, {"\t+5", 5.0},  {"5.5x", 5.5}, {".5", 0.5},   {"5.", 5.0},
      {"1e2", 100.0}, {"1E-2", 0.01},   {"1e", 1.0},  // an exponent needs digits; "e" is left over
      {"2e+", 2.0},   {"-.25e1", -2.5}, {"0x378", 0.0},  // hexadecimal is not a number here
      {"", 0.0},      {"abc", 0.0},     {".", 0.0},     {"-", 0.0},    {"+.e5", 0.0}, {"- 5", 0.0},
  };
  for (const auto& c : cases) {
    // The comparison is exact, so parsing must yield the very double that the compiler makes of
    // the same literal.
    EXPECT_EQ(common::parse_real(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(ParseReal, AcceptsSignedInfinityAndNotANumber) {
  EXPECT_EQ(common::parse_real("INF"), HUGE_VAL);
  EXPECT_EQ(common::parse_real("-inf"), -HUGE_VAL);
  EXPECT_EQ(common::parse_real("+Infinity"), HUGE_VAL);
  EXPECT_EQ(common::parse_real("1e999"), HUGE_VAL);
  // NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(common::parse_real("nan")));
  EXPECT_TRUE(std::isnan(common::parse_real(" -NaN")));
  EXPECT_EQ(common::parse_real("in"), 0.0);
}

struct PortCase {
  const char* text;
  std::optional<std::int32_t> value;
};

// A prefix counts only when a hex digit follows, so "0x" and "0xg" stop after the 0 and give 0,
// not an empty result. Nine digits keep the low 32 bits: 0x123456789 loses its leading 1.
TEST(ParsePortAddress, ReadsHexWithOrWithoutLeadingZeroX) {
  const PortCase cases[] = {
      {"378", 0x378},
      {"0x378", 0x378},
      {"0X378", 0x378},
      {"  378 LPT1", 0x378},
      {"3bc", 0x3BC},
      {"+ff", 0xFF},
      {"-1", -1},
      {"-0x10", -16},
      {"0", 0},
      {"0x", 0},  // the 0 is the value
      {"0xg", 0},
      {"-0x", 0},
      {"123456789", 0x23456789},  // wraps at 32 bits
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"x378", std::nullopt},
      {"-", std::nullopt},
      {"LPT1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::parse_port_address(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
