/*
 * Pins down how decimal text becomes a 32-bit integer and how that is then cut to 16 bits.
 * Unreadable text gives 0 and large values wrap, so neither is reported as an error.
 */
#include "common/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct DecimalCase {
  const char* text;
  std::int32_t value;
};

TEST(DecimalLong, ReadsSignDigitsAndStopsAtOtherText) {
  const DecimalCase cases[] = {
      {"0", 0},
      {"1024", 1024},
      {"-1", -1},
      {"+17", 17},
      {" \t\n\v\f\r42", 42},  // every leading blank is skipped
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"+-5", 0},  // one sign only
      {"- 5", 0},  // no blank between sign and digits
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::decimal_int32(c.text), c.value) << '"' << c.text << '"';
  }
}

// Only the low 32 bits survive: 4294967297 is 2^32 + 1 and leaves 1, and the minus sign then makes
// it -1.
TEST(DecimalLong, WrapsAtThirtyTwoBitsInsteadOfSaturating) {
  EXPECT_EQ(common::decimal_int32("2147483648"), INT32_MIN);
  EXPECT_EQ(common::decimal_int32("4294967296"), 0);
  EXPECT_EQ(common::decimal_int32("4294967297"), 1);
  EXPECT_EQ(common::decimal_int32("-4294967297"), -1);
  // 10^20 mod 2^32 = 1661992960
  EXPECT_EQ(common::decimal_int32("100000000000000000000"), 1661992960);
}

// The same low bits are read in two ways: 40000 has the top bit set, so signed it is 40000 - 65536
// = -25536, while -1 read unsigned is 65535.
TEST(DecimalLong, LowSixteenBits) {
  EXPECT_EQ(common::low16_signed(common::decimal_int32("65636")), 100);  // 2^16 + 100
  EXPECT_EQ(common::low16_signed(common::decimal_int32("40000")), -25536);
  EXPECT_EQ(common::low16_unsigned(common::decimal_int32("-1")), 65535);
  EXPECT_EQ(common::low16_unsigned(common::decimal_int32("65536")), 0);
}

}  // namespace
