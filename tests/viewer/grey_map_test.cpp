// Grey levels: palette, ramp bounds, decoding and the colour of every sample.
#include "viewer/grey_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "viewer/display/memory_driver.h"
#include "viewer/sample_layout.h"
#include "viewer_test_support.h"

namespace {

// Floor division, for the reference below.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The ramp described plainly: 16 equal steps of 2^(|exp| - 4) sample values
// from min, clamped to the colours; the reversed ramp counts down from 15.
int reference_colour(int min, int exp, int sample) {
  const int magnitude = exp < 0 ? -exp : exp;
  // cppcheck-suppress shiftNegative ; every case has an exp of 4 to 16 or -16 to -4
  std::int64_t level = floor_div(std::int64_t{sample} - min, std::int64_t{1} << (magnitude - 4));
  level = level < 0 ? 0 : (level > 15 ? 15 : level);
  return exp > 0 ? static_cast<int>(level) : 15 - static_cast<int>(level);
}

struct RampCase {
  int min;
  int exp;
};

const RampCase kRampCases[] = {
    {0, 12},  {1000, 4}, {-32768, 16}, {30000, 12},  {0, 15},     {-100, 5},
    {0, -12}, {-5, -4},  {32767, -16}, {20000, -15}, {-32768, 4},
};

TEST(Ramp, EverySampleMapsLikeTheReference) {
  for (const RampCase& c : kRampCases) {
    const viewer::Ramp ramp = viewer::ramp_setup(c.min, c.exp, 15);
    ASSERT_TRUE(viewer::ramp_usable(ramp));
    for (int s = -32768; s <= 32767; ++s) {
      const int want = reference_colour(c.min, c.exp, s);
      ASSERT_EQ(viewer::map_sample(ramp, s), want) << c.min << " " << c.exp << " " << s;
    }
  }
}

// A row decode must give map_sample for every sample, in both byte orders,
// for every usable shift, forward and reversed, whatever the row's length
// and where in the buffer it starts (the vector loop's tail included).
TEST(Ramp, RowDecodeGivesTheRampsColourForEverySample) {
  std::vector<std::uint8_t> intel(std::size_t{2} * 65536);
  std::vector<std::uint8_t> motorola(std::size_t{2} * 65536);
  for (int raw = 0; raw < 65536; ++raw) {
    intel[2L * raw] = motorola[2L * raw + 1] = static_cast<std::uint8_t>(raw & 0xFF);
    intel[2L * raw + 1] = motorola[2L * raw] = static_cast<std::uint8_t>(raw >> 8);
  }
  struct Slice {
    int first;
    int count;
  };
  const Slice slices[] = {{0, 65536}, {1, 65535}, {40000, 1}, {7, 15}, {32760, 17}};
  std::vector<std::uint8_t> colours(65536);
  for (const int min : {-32768, -1, 0, 12345, 32767}) {
    for (int magnitude = 4; magnitude <= 16; ++magnitude) {
      for (const int exp : {magnitude, -magnitude}) {
        const viewer::Ramp ramp = viewer::ramp_setup(min, exp, 15);
        for (const viewer::ByteOrder mode :
             {viewer::ByteOrder::kIntel, viewer::ByteOrder::kMotorola}) {
          const std::vector<std::uint8_t>& bytes =
              mode == viewer::ByteOrder::kIntel ? intel : motorola;
          for (const Slice& slice : slices) {
            colours.assign(colours.size(), 0xEE);
            viewer::decode_row(ramp, mode, bytes.data() + 2L * slice.first, slice.count,
                               colours.data());
            for (int k = 0; k < slice.count; ++k) {
              const int sample = static_cast<std::int16_t>(slice.first + k);
              ASSERT_EQ(colours[k], viewer::map_sample(ramp, sample))
                  << "min " << min << " exp " << exp << " mode " << static_cast<int>(mode)
                  << " sample " << sample;
            }
            if (slice.count < 65536) {
              ASSERT_EQ(colours[slice.count], 0xEE) << "wrote past the row";
            }
          }
        }
      }
    }
  }
}

TEST(Ramp, BoundsAreComputedInThirtyTwoBits) {
  const viewer::Ramp up = viewer::ramp_setup(30000, 12, 15);
  EXPECT_EQ(up.Min, 30000);
  EXPECT_EQ(up.Max, 34096);
  EXPECT_EQ(up.MinColor, 0);
  EXPECT_EQ(up.MaxColor, 15);
  EXPECT_EQ(up.shift, 8);
  const viewer::Ramp down = viewer::ramp_setup(100, -8, 15);
  EXPECT_EQ(down.Min, 356);
  EXPECT_EQ(down.Max, 100);
  EXPECT_EQ(down.MinColor, 15);
  EXPECT_EQ(down.MaxColor, 0);
  EXPECT_EQ(down.upper(), 356);
}

TEST(Ramp, MagnitudesBelowFourAndAboveSixteenAreNotUsable) {
  for (int exp : {3, -3, 0, 17, -17, 32767, -32768}) {
    EXPECT_FALSE(viewer::ramp_usable(viewer::ramp_setup(0, exp, 15))) << exp;
  }
  for (int exp : {4, -4, 16, -16}) {
    EXPECT_TRUE(viewer::ramp_usable(viewer::ramp_setup(0, exp, 15))) << exp;
  }
}

TEST(Decode, BothByteOrders) {
  const std::uint8_t row[] = {1, 2, 0xFF, 0xFE, 0x80, 0x00};
  EXPECT_EQ(viewer::decode(row, 0, viewer::ByteOrder::kMotorola), 258);
  EXPECT_EQ(viewer::decode(row, 0, viewer::ByteOrder::kIntel), 513);
  EXPECT_EQ(viewer::decode(row, 1, viewer::ByteOrder::kMotorola), -2);
  EXPECT_EQ(viewer::decode(row, 1, viewer::ByteOrder::kIntel), -257);
  EXPECT_EQ(viewer::decode(row, 2, viewer::ByteOrder::kMotorola), -32768);
  EXPECT_EQ(viewer::decode(row, 2, viewer::ByteOrder::kIntel), 128);
}

TEST(Palette, ColoursBecomeGreyFourNThroughTheirRegisters) {
  display::MemoryConsole console;
  display::MemoryWindow window;
  display::Display screen(console, window);
  viewer::palette_setup(screen);
  for (int n = 0; n < 16; ++n) {
    const auto level = static_cast<std::uint8_t>(4 * n);
    EXPECT_EQ(display::shown_colour(screen.screen(), n), (display::Rgb6{level, level, level}));
  }
  // Colour 6 went through register 20; register 6 keeps its EGA colour.
  EXPECT_EQ(screen.screen().dac[20], (display::Rgb6{24, 24, 24}));
  EXPECT_EQ(screen.screen().dac[6], display::default_dac()[6]);
}

// The whole program on an image holding each 16-bit sample once (256 x 256,
// sample -32768 + 256 j + i), so the window shows every sample's colour.
TEST(RampOnScreen, EverySampleShowsItsColourInBothOrders) {
  viewer_test::TempDir dir;
  const auto sample = [](int i, int j) { return -32768 + 256 * j + i; };
  const std::string intel = dir.file("all_intel.raw");
  const std::string motorola = dir.file("all_motorola.raw");
  viewer_test::write_image(intel, 256, 256, sample, false);
  viewer_test::write_image(motorola, 256, 256, sample, true);
  for (const RampCase& c : {RampCase{0, 12}, RampCase{-32768, 16}, RampCase{-300, -8}}) {
    for (const bool m : {false, true}) {
      viewer_test::ViewerRun run;
      run.window.keys().key('-');
      run({m ? "M" : "I", "256", "256", m ? motorola : intel, std::to_string(c.min),
           std::to_string(c.exp)});
      ASSERT_EQ(run.status, 0) << run.text();
      const auto colour = [&](int i, int j) {
        return reference_colour(c.min, c.exp, sample(i, j));
      };
      EXPECT_EQ(
          viewer_test::check_window(run.screen.screen().pixels.data(), 0, 0, 256, 256, colour), "")
          << c.min << " " << c.exp << (m ? " M" : " I");
      // Grey 4n for colour n; colour 6 is grey 24 through register 20.
      EXPECT_EQ(display::shown_colour(run.screen.screen(), 6), (display::Rgb6{24, 24, 24}));
      EXPECT_EQ(run.screen.screen().dac[6], display::default_dac()[6]);
    }
  }
}

TEST(RampOnScreen, TheWrongByteOrderShowsDifferentColours) {
  viewer_test::TempDir dir;
  const std::string path = dir.file("pairs.raw");
  // Bytes 01 02 repeated: 258 high byte first (colour 1), 513 low byte first
  // (colour 2) with min 0 and exp 12.
  viewer_test::write_image(
      path, 16, 4, [](int, int) { return 258; }, true);
  for (const char* mode : {"M", "m", "I", "i", "X"}) {
    viewer_test::ViewerRun run;
    run.window.keys().key('-');
    run({mode, "16", "4", path, "0", "12"});
    const int want = std::string(mode) == "M" ? 1 : 2;
    EXPECT_EQ(run.screen.getpixel(0, 20), want) << mode;
    EXPECT_EQ(run.screen.getpixel(15, 23), want) << mode;
    EXPECT_EQ(run.screen.getpixel(16, 20), 0) << mode;
  }
}

}  // namespace
