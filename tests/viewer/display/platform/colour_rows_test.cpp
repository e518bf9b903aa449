#include "viewer/display/platform/colour_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace display {
namespace {

// Every colour number (with junk in the high bits, which do not count) at
// every position of rows of every length up to a few blocks of sixteen, so
// that both the sixteen-at-a-time loop and the tail are covered.
TEST(ColourRows, EveryNumberAtEveryPositionAndLength) {
  std::uint32_t colours[16];
  for (int c = 0; c < 16; ++c) {
    colours[c] = 0x01020304u * static_cast<std::uint32_t>(c + 1) ^ (0x80u << (c % 4) * 8);
  }
  for (int count = 0; count <= 70; ++count) {
    std::vector<std::uint8_t> numbers(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      numbers[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7 + count) | (i << 4));
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(count) + 1, 0xDEADBEEFu);
    colour_row(numbers.data(), pixels.data(), count, colours);
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(pixels[static_cast<std::size_t>(i)],
                colours[numbers[static_cast<std::size_t>(i)] & 0x0F])
          << "pixel " << i << " of " << count;
    }
    EXPECT_EQ(pixels[static_cast<std::size_t>(count)], 0xDEADBEEFu) << "written past " << count;
  }
}

}  // namespace
}  // namespace display
