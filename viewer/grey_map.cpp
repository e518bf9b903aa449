#include "viewer/grey_map.h"

#include <cstdlib>

namespace viewer {

void palette_setup(display::Display& screen) {
  for (int n = 0; n < 16; ++n) {
    screen.outportb(display::kDacWriteIndexPort, static_cast<std::uint8_t>(kPaletteRegisters[n]));
    const auto level = static_cast<std::uint8_t>(4 * n);
    screen.outportb(display::kDacDataPort, level);  // red
    screen.outportb(display::kDacDataPort, level);  // green
    screen.outportb(display::kDacDataPort, level);  // blue
  }
}

Ramp ramp_setup(int min, int exp, int max_colour) {
  Ramp r;
  r.min = min;
  r.max_colour = max_colour;
  r.reversed = exp <= 0;
  r.magnitude = std::abs(exp);
  r.shift = r.magnitude - 4;
  if (!ramp_usable(r)) {
    return r;
  }
  if (!r.reversed) {
    r.Min = min;
    r.Max = r.upper();
    r.MinColor = 0;
    r.MaxColor = max_colour;
  } else {
    r.Min = r.upper();
    r.Max = min;
    r.MinColor = max_colour;
    r.MaxColor = 0;
  }
  return r;
}

int map_sample(const Ramp& r, int sample) {
  if (!r.reversed) {
    if (sample < r.Min) {
      return r.MinColor;
    }
    if (sample >= r.Max) {
      return r.MaxColor;
    }
    return (sample - r.min) >> r.shift;
  }
  if (sample < r.Max) {
    return r.MinColor;
  }
  if (sample >= r.Min) {
    return r.MaxColor;
  }
  return r.max_colour - ((sample - r.min) >> r.shift);
}

ColourTable colour_table(const Ramp& ramp) {
  ColourTable table{};
  for (int raw = 0; raw < 65536; ++raw) {
    const int sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
    table[static_cast<std::size_t>(raw)] = static_cast<std::uint8_t>(map_sample(ramp, sample));
  }
  return table;
}

}  // namespace viewer
