// The emulated VGA colour path: attribute map, DAC and its two ports.
#include "viewer/display/vga_screen.h"

namespace display {

namespace {

// An EGA colour number is rgbRGB: the upper-case bits (0..2, blue, green,
// red) give two thirds of full intensity, the lower-case bits (3..5) one
// third. The 16-colour modes leave these 64 colours in DAC registers 0..63.
Rgb6 ega_colour(int n) {
  auto channel = [n](int primary_bit, int secondary_bit) {
    return static_cast<std::uint8_t>(((n >> primary_bit) & 1) * 42 +
                                     ((n >> secondary_bit) & 1) * 21);
  };
  return Rgb6{channel(2, 5), channel(1, 4), channel(0, 3)};
}

}  // namespace

std::array<Rgb6, 256> default_dac() {
  std::array<Rgb6, 256> dac{};
  // Registers 64..255 are not reached through the attribute map in the
  // 16-colour modes; each block of 64 repeats the EGA colours.
  for (int reg = 0; reg < 256; ++reg) {
    dac[static_cast<std::size_t>(reg)] = ega_colour(reg % 64);
  }
  return dac;
}

void reset(VgaScreen& screen) {
  screen.pixels.fill(0);
  screen.attribute = kDefaultAttributeMap;
  screen.dac = default_dac();
  screen.dac_write_index = 0;
  screen.dac_component = 0;
  screen.dac_pending = Rgb6{};
}

void dac_port_write(VgaScreen& screen, std::uint16_t port, std::uint8_t value) {
  if (port == kDacWriteIndexPort) {
    screen.dac_write_index = value;
    screen.dac_component = 0;
    return;
  }
  if (port != kDacDataPort) {
    return;
  }
  // The DAC keeps 6 bits per component; the register changes once its blue
  // arrives, and the index then steps on (255 wraps to 0).
  const auto six_bits = static_cast<std::uint8_t>(value & 0x3F);
  switch (screen.dac_component) {
    case 0:
      screen.dac_pending.red = six_bits;
      screen.dac_component = 1;
      break;
    case 1:
      screen.dac_pending.green = six_bits;
      screen.dac_component = 2;
      break;
    default:
      screen.dac_pending.blue = six_bits;
      screen.dac[screen.dac_write_index] = screen.dac_pending;
      screen.dac_write_index = static_cast<std::uint8_t>(screen.dac_write_index + 1);
      screen.dac_component = 0;
      break;
  }
}

Rgb6 shown_colour(const VgaScreen& screen, int colour) {
  return screen.dac[screen.attribute[static_cast<std::size_t>(colour & 0x0F)]];
}

}  // namespace display
