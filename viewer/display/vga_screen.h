// The emulated 640 x 480, 16-colour VGA screen.
//
// A pixel holds a colour number 0..15. What a colour looks like goes through
// two tables, as on the adapter: the attribute map turns the colour number
// into a DAC register number, and the DAC register holds 6-bit red, green and
// blue values (0..63).
//
// DAC ports:
//   0x3C8  write index: selects the register that the next data writes fill
//   0x3C9  data: three writes per register, red, then green, then blue; after
//          the blue the index steps to the next register (255 wraps to 0)
//
// Pure: a record and the port arithmetic on it.
#pragma once

#include <array>
#include <cstdint>

namespace display {

inline constexpr int kScreenWidth_px = 640;
inline constexpr int kScreenHeight_px = 480;
inline constexpr int kColourCount = 16;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 30;
inline constexpr int kGlyphWidth_px = 8;
inline constexpr int kGlyphHeight_px = 16;

inline constexpr std::uint16_t kDacWriteIndexPort = 0x3C8;
inline constexpr std::uint16_t kDacDataPort = 0x3C9;

// The attribute map the adapter's 16-colour modes start with: colour 6 uses
// register 20 (brown), colours 8..15 registers 56..63.
inline constexpr std::array<std::uint8_t, kColourCount> kDefaultAttributeMap{
    0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

struct Rgb6 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb6&, const Rgb6&) = default;
};

struct VgaScreen {
  // Row-major colour numbers, kScreenWidth_px per row.
  std::array<std::uint8_t, static_cast<std::size_t>(kScreenWidth_px) * kScreenHeight_px> pixels{};
  // Colour number -> DAC register.
  std::array<std::uint8_t, kColourCount> attribute = kDefaultAttributeMap;
  // DAC registers; registers 0..63 start as the 64 EGA colours.
  std::array<Rgb6, 256> dac{};
  // DAC port state: the register being written and which of its three
  // components comes next (0 red, 1 green, 2 blue).
  std::uint8_t dac_write_index = 0;
  int dac_component = 0;
  Rgb6 dac_pending{};
};

// Puts every table back to the adapter's power-on state and clears the
// pixels to colour 0.
void reset(VgaScreen& screen);

// The DAC's default contents: registers 0..63 hold the EGA colours (each
// channel 0, 21, 42 or 63), the rest the adapter's standard defaults.
std::array<Rgb6, 256> default_dac();

// One byte written to port 0x3C8 or 0x3C9; other ports are ignored.
void dac_port_write(VgaScreen& screen, std::uint16_t port, std::uint8_t value);

// What colour number `colour` shows, through the attribute map and the DAC.
Rgb6 shown_colour(const VgaScreen& screen, int colour);

inline std::uint8_t pixel_at(const VgaScreen& screen, int x, int y) {
  return screen.pixels[static_cast<std::size_t>(y) * kScreenWidth_px + x];
}

}  // namespace display
