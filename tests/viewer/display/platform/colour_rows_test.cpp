#include "viewer/display/platform/colour_rows.h"

#include <gtest/gtest.h>

#include <cstring>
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

// The streamed rows make the same pixels wherever the row starts: on a
// 64-byte line and at every pixel inside one (a letterboxed window's row);
// nothing is written outside the row.
TEST(ColourRows, StreamedRowsAtEveryStartInALine) {
  std::uint32_t colours[16];
  for (int c = 0; c < 16; ++c) {
    colours[c] = 0xA0B0C0D0u + 0x01030507u * static_cast<std::uint32_t>(c);
  }
  constexpr std::uint8_t kUntouched = 0x5A;
  for (int count : {0, 1, 15, 16, 17, 33, 70, 640}) {
    std::vector<std::uint8_t> numbers(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      numbers[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 5 + 3) ^ (i << 3));
    }
    for (std::size_t start_byte = 0; start_byte <= 64; start_byte += 4) {
      // A buffer on a 64-byte line, the row `start_byte` bytes into it.
      const std::size_t row_bytes = 4 * static_cast<std::size_t>(count);
      std::vector<std::uint8_t> buffer(64 + start_byte + row_bytes + 64 + 64, kUntouched);
      const auto base = reinterpret_cast<std::uintptr_t>(buffer.data());
      const std::size_t to_line = (64 - base % 64) % 64;
      std::uint8_t* row = buffer.data() + to_line + start_byte;
      colour_row_streamed(numbers.data(), reinterpret_cast<std::uint32_t*>(row), count, colours);
      finish_streamed_rows();
      for (std::size_t b = 0; b < buffer.size(); ++b) {
        const std::uint8_t* at = buffer.data() + b;
        if (at < row || at >= row + row_bytes) {
          ASSERT_EQ(*at, kUntouched)
              << "byte " << b << ", row of " << count << " at " << start_byte;
        }
      }
      for (int i = 0; i < count; ++i) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, row + 4 * static_cast<std::size_t>(i), sizeof pixel);
        ASSERT_EQ(pixel, colours[numbers[static_cast<std::size_t>(i)] & 0x0F])
            << "pixel " << i << " of " << count << " at " << start_byte;
      }
    }
  }
}

}  // namespace
}  // namespace display
