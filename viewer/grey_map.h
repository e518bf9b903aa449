// Grey levels: the 16 colours set to a grey scale through the DAC, the
// look-up ramp from `min` and `exp`, and the decoding and mapping of samples.
// Pure, but for palette_setup, which writes the display's DAC ports.
#pragma once

#include <array>
#include <cstdint>

#include "viewer/display/display.h"
#include "viewer/sample_layout.h"

namespace viewer {

// The DAC register each colour uses in the adapter's 16-colour modes: the
// attribute map the adapter starts with, which the viewer never changes.
inline constexpr const std::array<std::uint8_t, display::kColourCount>& kPaletteRegisters =
    display::kDefaultAttributeMap;

// Widest ramp: 2^16 sample values, the whole 16-bit range.
inline constexpr int kMaxExpMagnitude = 16;

// Colour n shows as grey 4n of 63.
void palette_setup(display::Display& screen);

struct Ramp {
  int origin = 0;         // where the ramp starts: the `min` argument
  int magnitude = 0;      // |exp|
  int shift = 0;          // magnitude - 4; negative is an error
  bool reversed = false;  // exp <= 0
  std::int32_t Min = 0;   // sample bounds, as the exit report shows them
  std::int32_t Max = 0;
  int MinColor = 0;
  int MaxColor = 0;
  int highest_colour = 15;  // the display's highest colour number
  // The ramp's upper sample bound, origin + 2^magnitude.
  std::int32_t upper() const {
    return static_cast<std::int32_t>(origin) + (std::int32_t{1} << magnitude);
  }
};

// The bounds, computed in 32 bits. Valid only when 0 <= shift and
// magnitude <= kMaxExpMagnitude; otherwise only `magnitude` and `shift` are
// meaningful.
Ramp ramp_setup(int min, int exp, int highest_colour);
inline bool ramp_usable(const Ramp& r) {
  return r.shift >= 0 && r.magnitude <= kMaxExpMagnitude;
}

// The 16 bits of sample i of a row buffer in byte order kOrder: high byte
// first for Motorola order, low byte first for Intel order. The byte order
// is a template argument so that a drawing settles it once, not per sample.
template <ByteOrder kOrder>
inline std::uint16_t sample_bits(const std::uint8_t* row, int i) {
  const unsigned b0 = row[2L * i];
  const unsigned b1 = row[2L * i + 1];
  return static_cast<std::uint16_t>(kOrder == ByteOrder::kMotorola ? (b0 << 8 | b1)
                                                                   : (b1 << 8 | b0));
}

// Sample i of a row buffer in the given byte order, as a signed 16-bit value.
inline int decode(const std::uint8_t* row, int i, ByteOrder mode) {
  const std::uint16_t bits = mode == ByteOrder::kMotorola
                                 ? sample_bits<ByteOrder::kMotorola>(row, i)
                                 : sample_bits<ByteOrder::kIntel>(row, i);
  return static_cast<std::int16_t>(bits);
}

// The colour of a sample. Forward ramp: below Min MinColor, from Max up
// MaxColor, between (sample - min) >> shift. Reversed ramp (Min = min + 2^e,
// Max = min): below min the highest colour, from min + 2^e up colour 0,
// between highest - ((sample - min) >> shift).
int map_sample(const Ramp& ramp, int sample);

// The colours of `count` samples stored at `bytes` (two bytes each, in byte
// order `mode`) written to colours[0 .. count): map_sample of each, for a
// usable ramp on a 16-colour screen. The loop is plain arithmetic on each
// sample, with no table and no call, so that the compiler turns it into
// vector instructions.
void decode_row(const Ramp& ramp, ByteOrder mode, const std::uint8_t* bytes, int count,
                std::uint8_t* colours);

}  // namespace viewer
